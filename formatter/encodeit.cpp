/* Title and banner text encoding through iconv. */
#include "formatter/encodeit.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>

#include "common/common.h"

namespace {

/* Languages with a legacy double-byte encoding, tested in this order. */
struct encodeit_lang {
    const char *marks[2]; /* locale substrings that select the language */
    const char *legacy;   /* encoding of job titles in a non-UTF-8 locale */
    const char *banner;   /* encoding the banner program expects */
};

// The order matters because marks match as substrings: zh_TW.UTF-8 also contains "zh", so the big5
// row must stand before the gbk row. zh_CN misses the first row and gets gbk.
const encodeit_lang encodeit_langs[] = {
    {{"zh_TW", "zh_HK"}, "big5", "big5"},
    {{"zh", nullptr}, "gbk", "gbk"},
    {{"ja", nullptr}, "eucJP", "SJIS"},
    {{"ko", nullptr}, "EUC-KR", "EUC-KR"},
};

const encodeit_lang *encodeit_find_lang(const char *locale)
{
    for (const encodeit_lang &l : encodeit_langs)
        for (const char *m : l.marks)
            if (m && strstr(locale, m))
                return &l;
    return nullptr;
}

// Both are needed: the flag alone would let the traces write to a null stream.
bool encodeit_tracing() { return debug && debug_file; }

} // namespace

void encodeit(std::string &text, const char *locale, int banner)
{
    if (!locale)
        locale = "";
    bool tr = encodeit_tracing();
    if (tr)
        fprintf(debug_file, "\nEncodeit ( %s, is_banner=%s", locale, banner ? "yes )\n" : "no )\n");

    const encodeit_lang *lang = encodeit_find_lang(locale);
    if (!lang) {
        if (tr)
            fputs("Encodeit ( NON-DBCS lang, skip )\n\n", debug_file);
        return;
    }
    bool utf8 = strstr(locale, "UTF-8") != nullptr;
    // Japanese is the one row whose legacy and banner encodings differ.
    bool japanese = strcmp(lang->legacy, "eucJP") == 0;
    const char *from, *to;
    // In the other rows the legacy encoding is already the banner's, so converting would change
    // nothing; Japanese goes on, from eucJP to SJIS.
    if (banner == 1 && !utf8 && !japanese) {
        if (tr)
            fputs("Encodeit ( Banner + NOT-JA & NOT-UTF8, skip! )\n\n", debug_file);
        return;
    }
    if (banner == 0 && utf8) {
        if (tr)
            fputs("Encodeit ( Not Banner + IS-UTF, skip! )\n\n", debug_file);
        return;
    }
    if (banner == 0) {
        from = lang->legacy;
        to = "UTF-8";
    } else if (banner == 1) {
        // For ja_JP.UTF-8 this gives UTF-8 to SJIS, for zh_TW.UTF-8 UTF-8 to big5.
        from = utf8 ? "UTF-8" : lang->legacy;
        to = lang->banner;
    } else {
        return;
    }

    if (tr)
        fprintf(debug_file, "Encodeit ( Converting from %s to %s )\n", from, to);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (tr)
            fprintf(debug_file,
                    "Encodeit ( ERROR - iconv doesn't know %s or %s encoding.! Skip encoding. )\n\n",
                    from, to);
        return;
    }

    /* The whole text in one call, into a fixed output area. */
    char out[ENCODEIT_OUT_MAX];
    std::string in = text;
    // An empty text passes a null input, which iconv takes as a reset of its state, not as an
    // error; the text stays empty.
    char *ip = in.empty() ? nullptr : &in[0];
    size_t ileft = in.size();
    char *op = out;
    size_t oleft = sizeof out;
    size_t r = iconv(cd, &ip, &ileft, &op, &oleft);
    // Saved at once, since iconv_close and the trace writes may change errno.
    int err = errno;
    iconv_close(cd);
    // The output has no terminating null, so its length comes from the space left: 500 of 512
    // bytes left means 12 were produced.
    size_t produced = sizeof out - oleft;
    // Other results count irreversible conversions and are a success. An output over 512 bytes
    // fails here with E2BIG.
    if (r == static_cast<size_t>(-1)) {
        if (tr) {
            fprintf(debug_file, "Encodeit ( OLD LINE = %s )\n", text.c_str());
            fprintf(debug_file, "Encodeit ( NEW LINE = %.*s )\n", static_cast<int>(produced),
                    out);
            fprintf(debug_file,
                    "Encodeit ( ERROR [ %d ] - iconv failed to convert all characters.! Skip "
                    "encoding. )\n\n",
                    err);
        }
        return;
    }
    if (tr)
        fprintf(debug_file, "Encodeit ( OLD LINE = %s )\n", text.c_str());
    // The caller's text changes only here, after full success, so the earlier returns leave it
    // whole.
    text.assign(out, produced);
    if (tr) {
        fprintf(debug_file, "Encodeit ( NEW LINE = __ %s __ )\n", text.c_str());
        fputs("Encodeit ( SUCCESS )\n\n", debug_file);
    }
}
