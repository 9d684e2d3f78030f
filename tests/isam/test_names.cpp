// Building the absolute names of a database's files.
#include <climits>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/scratch_dir.h"
#include "isam/internal.h"

namespace {

struct NamesTest : ::testing::Test {
    // The tests run in SCRATCH/sub, so that names can climb to a parent that exists.
    qvtest::ScratchDir scratch{{.prefix = "qv_names"}};
    std::string dir;
    void SetUp() override {
        std::filesystem::create_directories(scratch.path("sub/deeper"));
        dir = scratch.path("sub");
        std::filesystem::current_path(dir); // the old directory comes back with the scratch
    }
    static std::string name(const char *base, const char *ext = ".DB") {
        std::string out;
        if (!isam_detail::build_filename(base, ext, out))
            return "<refused>";
        return out;
    }
};

} // namespace

TEST_F(NamesTest, RelativeAndAbsoluteNames) {
    const std::string parent = std::filesystem::path(dir).parent_path().string();
    struct Case {
        std::string base, ext, want;
    } cases[] = {
        {"quorvale", ".DB", dir + "/quorvale.DB"},
        {"quorvale", ".IDX", dir + "/quorvale.IDX"},
        {"QuorVale", ".DB", dir + "/QuorVale.DB"}, // the caller's case is kept
        {"quorvale.dat", ".DB", dir + "/quorvale.DB"},
        {"quorvale.dat", ".IDX", dir + "/quorvale.IDX"},
        {"a.b.c", ".DB", dir + "/a.b.DB"},
        {"name.", ".DB", dir + "/name.DB"},
        {".hidden", ".DB", dir + "/.hidden.DB"}, // a leading "." is no extension
        {"a/b/quorvale", ".DB", dir + "/a/b/quorvale.DB"},
        {"./x", ".DB", dir + "/x.DB"},
        {"deeper/../x", ".DB", dir + "/x.DB"},
        {"../x", ".DB", parent + "/x.DB"},
        {"a//b/./x.y/z", ".DB", dir + "/a/b/x.y/z.DB"},
        {"/tmp/x", ".IDX", "/tmp/x.IDX"},
        {"/a/../b/x", ".DB", "/b/x.DB"},
        {"/x", ".DB", "/x.DB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(name(c.base.c_str(), c.ext.c_str()), c.want) << c.base;
}

TEST_F(NamesTest, NamesThatCannotBeBuilt) {
    const std::string long_component(NAME_MAX - 2, 'x'); // + ".DB" is one too many
    const std::string fits(NAME_MAX - 4, 'x');
    std::string too_deep = "/";
    for (int i = 0; i < PATH_MAX / 2; ++i)
        too_deep += "a/";
    too_deep += "x";
    for (const std::string &bad :
         {std::string(), std::string("/.."), std::string("/../x"), std::string("dir/"),
          std::string("."), std::string(".."), std::string("a/.."), long_component, too_deep})
        EXPECT_EQ(name(bad.c_str()), "<refused>") << bad.substr(0, 40);
    EXPECT_EQ(name(nullptr), "<refused>");
    EXPECT_EQ(name(fits.c_str(), ".IDX"), dir + "/" + fits + ".IDX");
    // ".." may go up to the root but not beyond it.
    std::string up;
    for (char c : dir)
        if (c == '/')
            up += "../";
    EXPECT_EQ(name((up + "x").c_str()), "/x.DB");
    EXPECT_EQ(name((up + "../x").c_str()), "<refused>");
}
