/* Loading tag tables from built streams, and releasing them after a test. */
#ifndef TESTS_MGMT_TAG_FIXTURES_H
#define TESTS_MGMT_TAG_FIXTURES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/tag_builder.h"
#include "mgmt/tags.h"
#include "support/capture.h"

/* Load a definition stream; the reader's result. */
inline int load_tags(const std::string &stream)
{
    return convert_ds_to_tag_table_array(reinterpret_cast<const unsigned char *>(stream.data()),
                                         stream.size());
}

/* Release the loaded table completely, so no test sees another's. */
inline void unload_tags()
{
    free_tags_db();
    no_of_tags = 0;
}

/* A test with the sample table of every type loaded. */
class SampleTags : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(load_tags(tag_definition_stream(sample_tag_defs())), 0); }
    void TearDown() override { unload_tags(); }
};

/* Bytes as the functions under test take them. */
inline const unsigned char *bytes_of(const std::string &s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

#endif
