/* Title and banner text conversion. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <string>

#include "common/common.h"
#include "formatter/formatter.h"
#include "fwtest.h"

namespace {

/* encodeit with its traces caught. */
struct Traced {
    std::string text;
    std::string trace;
};

// encodeit changes its string in place, so t.text starts as a copy and the caller's text stays
// usable for comparison. The trace level and stream are globals; both are reset at the end, or a
// later encodeit would write to a closed stream.
Traced encode(const std::string &text, const char *locale, int banner)
{
    FILE *f = tmpfile();
    debug = 1;
    debug_file = f;
    Traced t{text, ""};
    encodeit(t.text, locale, banner);
    // A stdio stream may turn from writing to reading only after a flush or a reposition, and
    // rewind also puts the read at the first byte of the trace.
    fflush(f);
    rewind(f);
    // An int keeps byte 0xff apart from EOF; the invalid sequence row below puts that byte into
    // the trace.
    int c;
    while ((c = getc(f)) != EOF)
        t.trace.push_back(static_cast<char>(c));
    fclose(f);
    debug_file = nullptr;
    debug = 0;
    return t;
}

const std::string ja = "\"印刷ジョブ\"", zh_tw = "\"列印工作\"", zh_cn = "\"打印作业\"",
                  ko = "\"인쇄 작업\"";

} // namespace

TEST(Encodeit, ConvertsAsTheLocaleSays)
{
    // The locale decides the source encoding and the banner flag the target: 0 gives UTF-8, 1
    // gives a double-byte encoding of the language. The zh_HK.big5hkscs row expects plain big5 as
    // its source name.
    struct {
        const char *locale;
        int banner;
        const char *from;
        const char *to;
        std::string utf8; /* the text, as UTF-8 */
    } rows[] = {
        {"ja_JP.eucJP", 0, "eucJP", "UTF-8", ja},
        {"zh_TW.big5", 0, "big5", "UTF-8", zh_tw},
        {"zh_HK.big5hkscs", 0, "big5", "UTF-8", zh_tw},
        {"zh_CN.gbk", 0, "gbk", "UTF-8", zh_cn},
        {"ko_KR.eucKR", 0, "EUC-KR", "UTF-8", ko},
        {"ko_KR.UTF-8", 1, "UTF-8", "EUC-KR", ko},
        {"ja_JP.UTF-8", 1, "UTF-8", "SJIS", ja},
        {"ja_JP.eucJP", 1, "eucJP", "SJIS", ja},
        {"zh_TW.UTF-8", 1, "UTF-8", "big5", zh_tw},
        {"zh_CN.UTF-8", 1, "UTF-8", "gbk", zh_cn},
    };
    for (auto &r : rows) {
        /* the input is the text in the encoding converted from */
        std::string in = iconv_of("UTF-8", r.from, r.utf8);
        ASSERT_FALSE(in.empty()) << r.locale;
        // Converted from in, not from r.utf8, so the expected bytes come from the same step
        // encodeit has to make.
        std::string want = iconv_of(r.from, r.to, in);
        ASSERT_FALSE(want.empty()) << r.locale;
        Traced t = encode(in, r.locale, r.banner);
        EXPECT_EQ(t.text, want) << r.locale << " banner " << r.banner;
        EXPECT_NE(t.trace.find(std::string("Encodeit ( Converting from ") + r.from + " to " +
                               r.to + " )\n"),
                  std::string::npos)
            << r.locale;
    }
}

TEST(Encodeit, LeavesTextAloneWhereNoConversionApplies)
{
    std::string euc = iconv_of("UTF-8", "eucJP", ja);
    // Whole traces are compared, so a row also fixes the reason given for the skip. In the last
    // row a banner value of 2 is traced as yes but gets neither a conversion nor a skip line.
    struct {
        const char *locale;
        int banner;
        std::string text;
        std::string trace;
    } rows[] = {
        {"ja_JP.UTF-8", 0, ja,
         "\nEncodeit ( ja_JP.UTF-8, is_banner=no )\nEncodeit ( Not Banner + IS-UTF, skip! )\n\n"},
        {"fr_FR", 0, "\"titre\"",
         "\nEncodeit ( fr_FR, is_banner=no )\nEncodeit ( NON-DBCS lang, skip )\n\n"},
        {"", 1, "\"x\"", "\nEncodeit ( , is_banner=yes )\nEncodeit ( NON-DBCS lang, skip )\n\n"},
        {"zh_CN.gbk", 1, zh_cn,
         "\nEncodeit ( zh_CN.gbk, is_banner=yes )\n"
         "Encodeit ( Banner + NOT-JA & NOT-UTF8, skip! )\n\n"},
        {"ja_JP.eucJP", 2, euc, "\nEncodeit ( ja_JP.eucJP, is_banner=yes )\n"},
    };
    for (auto &r : rows) {
        Traced t = encode(r.text, r.locale, r.banner);
        EXPECT_EQ(t.text, r.text) << r.locale;
        EXPECT_EQ(t.trace, r.trace) << r.locale;
    }
}

TEST(Encodeit, SuccessTrace)
{
    std::string in = iconv_of("UTF-8", "EUC-KR", ko);
    Traced t = encode(in, "ko_KR.eucKR", 0);
    // The __ marks surround the new line only when the conversion succeeds; the failing rows of
    // the next test print it bare.
    EXPECT_EQ(t.trace, "\nEncodeit ( ko_KR.eucKR, is_banner=no )\n"
                       "Encodeit ( Converting from EUC-KR to UTF-8 )\n"
                       "Encodeit ( OLD LINE = " + in + " )\n"
                       "Encodeit ( NEW LINE = __ " + ko + " __ )\n"
                       "Encodeit ( SUCCESS )\n\n");
}

TEST(Encodeit, UnconvertibleTextStaysAsItWas)
{
    const std::string head = "\nEncodeit ( ja_JP.eucJP, is_banner=no )\n"
                             "Encodeit ( Converting from eucJP to UTF-8 )\n";
    // Byte 0xff starts no eucJP character, so iconv stops with EILSEQ. Byte 0xa4 is the first half
    // of a two-byte character, and with nothing after it iconv stops with EINVAL. The partial
    // result shows up in the trace but must not reach the text.
    struct {
        const char *name;
        std::string text;
        std::string done; /* what iconv produced before it stopped */
        int err;
    } rows[] = {
        {"invalid sequence", "\"ab\xff\xff\"", "\"ab", EILSEQ},
        {"incomplete sequence at the end", "\"ab\xa4", "\"ab", EINVAL},
    };
    for (auto &r : rows) {
        Traced t = encode(r.text, "ja_JP.eucJP", 0);
        EXPECT_EQ(t.text, r.text) << r.name;
        EXPECT_EQ(t.trace, head + "Encodeit ( OLD LINE = " + r.text + " )\n" +
                               "Encodeit ( NEW LINE = " + r.done + " )\n" +
                               "Encodeit ( ERROR [ " + std::to_string(r.err) +
                               " ] - iconv failed to convert all characters.! Skip encoding. )\n\n")
            << r.name;
    }
}

TEST(Encodeit, ResultOver512BytesStaysUnconverted)
{
    /* each character is two bytes in eucJP and three in UTF-8 */
    std::string kana = "\xe3\x81\x82"; /* one hiragana letter in UTF-8 */
    auto title = [&](int n) {
        std::string u = "\"";
        for (int i = 0; i < n; i++)
            u += kana;
        return u + "\"";
    };
    // Two quotes and 170 * 3 bytes make 512; one more letter makes 515. In eucJP the same titles
    // take 342 and 344 bytes, so the limit is met by the result and not by the input.
    std::string fits = title(170), over = title(171);  /* 512 and 515 bytes */
    ASSERT_EQ(fits.size(), 512u);
    std::string fits_euc = iconv_of("UTF-8", "eucJP", fits);
    std::string over_euc = iconv_of("UTF-8", "eucJP", over);

    Traced ok = encode(fits_euc, "ja_JP.eucJP", 0);
    EXPECT_EQ(ok.text, fits);

    Traced big = encode(over_euc, "ja_JP.eucJP", 0);
    EXPECT_EQ(big.text, over_euc);
    // E2BIG is what iconv reports when its output buffer has no room left.
    EXPECT_NE(big.trace.find("ERROR [ " + std::to_string(E2BIG) + " ]"), std::string::npos);
    EXPECT_EQ(big.trace.find("SUCCESS"), std::string::npos);
}

TEST(Encodeit, SilentWithoutDebug)
{
    std::string in = iconv_of("UTF-8", "eucJP", ja);
    std::string text = in;
    // With debug at 0 the stream may be null, and the conversion must still take place.
    debug = 0;
    debug_file = nullptr;
    encodeit(text, "ja_JP.eucJP", 0);
    EXPECT_EQ(text, ja);
}
