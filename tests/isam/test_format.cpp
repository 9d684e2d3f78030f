// Data file header, directory entries, free-space keys, key building and the key comparator.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

IsamHeader parse(const std::vector<std::string> &defs) {
    const Bytes h = isam_encode_header(defs);
    IsamHeader out;
    EXPECT_TRUE(isam_decode_header(h.data(), h.size(), out));
    return out;
}

} // namespace

TEST(IsamFormat, FieldDefinitionTypes) {
    struct Case {
        const char *def;
        uint8_t type;
        int counted;
        int length;
    } cases[] = {
        {"item", ISAM_STRING, 1, 1},
        {"name,S", ISAM_STRING, 1, 1},
        {"name,s", ISAM_STRING, 1, 1},
        {"code,C", ISAM_CSTRING, 1, 1},
        {"code,c", ISAM_CSTRING, 1, 1},
        {"price,I", ISAM_INT16, 2, 1},
        {"price,i", ISAM_INT16, 2, 1},
        {"n,U", ISAM_UINT16, 2, 1},
        {"n,u", ISAM_UINT16, 2, 1},
        {"n,L", ISAM_INT32, 4, 1},
        {"n,l", ISAM_INT32, 4, 1},
        {"x,F", ISAM_FLOAT, 4, 1},
        {"x,f", ISAM_FLOAT, 4, 1},
        {"x,D", ISAM_DOUBLE, 8, 1},
        {"x,d", ISAM_DOUBLE, 8, 1},
        {"odd,Q", ISAM_STRING, 0, 1},
        {"trailing,", ISAM_STRING, 0, 1},
        {"b,B", ISAM_BINARY, 1, 1},
        {"b,B:0", ISAM_BINARY, 1, 1},
        {"b,B:10", ISAM_BINARY, 10, 10},
        {"b,b10", ISAM_BINARY, 10, 10},
        {"b,B:32767", ISAM_BINARY, 32767, 32767},
        {"b,B:40000", ISAM_BINARY, 32767, 32767},
        {"b,B:99999999999999", ISAM_BINARY, 32767, 32767},
        {"a,IS", ISAM_INT16, 2, 1}, // only the letter right after the first "," counts
        {"a,S,I", ISAM_STRING, 1, 1},
    };
    for (const auto &c : cases) {
        const IsamFieldDef d = isam_parse_fielddef(c.def);
        EXPECT_EQ(d.name, c.def);
        EXPECT_EQ(d.type, c.type) << c.def;
        EXPECT_EQ(d.counted, c.counted) << c.def;
        if (c.type == ISAM_BINARY) {
            EXPECT_EQ(d.length, c.length) << c.def;
        }
    }
}

TEST(IsamFormat, FieldWidthsInRecordsAndKeys) {
    struct Case {
        uint8_t type;
        int16_t binary_length;
        int16_t width;
    } cases[] = {
        {ISAM_STRING, 5, 0}, {ISAM_CSTRING, 5, 0}, {ISAM_INT16, 5, 2},
        {ISAM_UINT16, 5, 2}, {ISAM_INT32, 5, 4},   {ISAM_FLOAT, 5, 4},
        {ISAM_DOUBLE, 5, 8}, {ISAM_BINARY, 1, 1},  {ISAM_BINARY, 37, 37},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isam_field_width(c.type, c.binary_length), c.width) << int{c.type};
}

TEST(IsamFormat, HeaderMinimumRecordAndLengthTable) {
    IsamHeader h = parse({"item"});
    EXPECT_EQ(h.field_count, 1);
    EXPECT_EQ(h.text_length, 5);
    EXPECT_EQ(h.first_record(), 9);
    EXPECT_EQ(h.min_record, 3);
    EXPECT_TRUE(h.binary_lengths.empty());

    // Only 1-byte binary fields: no table.
    h = parse({"a,B", "b,b:1", "c,I"});
    EXPECT_TRUE(h.binary_lengths.empty());
    EXPECT_EQ(h.min_record, 2 + 1 + 1 + 2);

    // The table starts at the first binary field of 2 bytes or more, earlier entries 1.
    h = parse({"a,B", "s", "b,B:4", "c,B", "d,L"});
    ASSERT_EQ(h.binary_lengths.size(), 5u);
    EXPECT_EQ(h.binary_lengths, (std::vector<int16_t>{1, 1, 4, 1, 1}));
    EXPECT_EQ(h.min_record, 2 + 1 + 1 + 4 + 1 + 4);

    // Capped at 32767.
    h = parse({"a,B:30000", "b,B:30000"});
    EXPECT_EQ(h.min_record, 32767);
}

TEST(IsamFormat, HeaderEncodingIsByteExact) {
    const Bytes h = isam_encode_header({"item", "price,I"});
    const Bytes want = {13, 0, 2, 0, 'i', 't', 'e', 'm', 0, 'p', 'r', 'i', 'c', 'e', ',', 'I', 0};
    EXPECT_EQ(h, want);
    EXPECT_TRUE(isam_encode_header({std::string("a\0b", 3)}).empty());
}

TEST(IsamFormat, DamagedHeadersAreRefusedWithoutReadingBeyondTheText) {
    // Each text lives in a buffer of exactly its size, so a read past it shows under ASan.
    struct Case {
        Bytes text;
        int16_t count;
        bool ok;
    } cases[] = {
        {{'a', 0, 'b', 0}, 2, true},
        {{'a', 0, 'b', 0}, 3, false}, // fewer definitions than announced
        {{'a', 0, 'b'}, 2, false},    // last one not terminated
        {{'a', 0}, -1, false},        // negative count
        {{}, 0, true},
        {{}, 1, false},
        {{'a', 0, 'b', 0}, 1, true}, // spare bytes after the definitions
    };
    for (const auto &c : cases) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.text.size() + (c.text.empty() ? 1 : 0)]);
        std::copy(c.text.begin(), c.text.end(), exact.get());
        IsamHeader out;
        EXPECT_EQ(
            isam_parse_definitions(exact.get(), static_cast<uint16_t>(c.text.size()), c.count, out),
            c.ok);
    }
    const Bytes short_header = {10, 0, 1, 0, 'a', 0};
    IsamHeader out;
    EXPECT_FALSE(isam_decode_header(short_header.data(), short_header.size(), out));
}

TEST(IsamFormat, DirectoryEntriesAndFieldReferences) {
    const IsamDirEntry e{"item,U", {"item", "price,I", "name:2,3"}};
    const Bytes k = isam_encode_direntry(e);
    const Bytes want = {0,   'i', 't', 'e', 'm', ',', 'U', 0,   'i', 't', 'e', 'm', 0,   'p', 'r',
                        'i', 'c', 'e', ',', 'I', 0,   'n', 'a', 'm', 'e', ':', '2', ',', '3', 0};
    EXPECT_EQ(k, want);
    IsamDirEntry back;
    ASSERT_TRUE(isam_decode_direntry(k.data(), k.size(), back));
    EXPECT_EQ(back.name, e.name);
    EXPECT_EQ(back.field_refs, e.field_refs);
    EXPECT_EQ(isam_count_unique("item,U"), 1);
    EXPECT_EQ(isam_count_unique("a,u,U"), 2);
    EXPECT_EQ(isam_count_unique("item"), 0);

    struct Ref {
        const char *text;
        bool ok;
        const char *field;
        int start, length;
    } refs[] = {
        {"item", true, "item", 0, 0},     {"item:5", true, "item", 0, 5},
        {"item:2,3", true, "item", 2, 3}, {"price,I", true, "price,I", 0, 0},
        {"item:0", false, "", 0, 0},      {"item:", false, "", 0, 0},
        {"item:2,", false, "", 0, 0},     {"item:x", false, "", 0, 0},
        {"item:40000", false, "", 0, 0},
    };
    for (const auto &r : refs) {
        IsamFieldRef fr;
        EXPECT_EQ(isam_parse_fieldref(r.text, fr), r.ok) << r.text;
        if (r.ok) {
            EXPECT_EQ(fr.field, r.field);
            EXPECT_EQ(fr.start, r.start);
            EXPECT_EQ(fr.length, r.length);
        }
    }
}

TEST(IsamFormat, FreeSpaceKeysStoreMostSignificantFirstButCompareLeastFirst) {
    EXPECT_EQ(isam_encode_free_by_size(1), (Bytes{0xFF, 0x00, 0x01}));
    EXPECT_EQ(isam_encode_free_by_size(256), (Bytes{0xFF, 0x01, 0x00}));
    EXPECT_EQ(isam_encode_free_by_pos(0x01020304), (Bytes{0xFE, 0x01, 0x02, 0x03, 0x04}));
    uint16_t size = 0;
    int32_t pos = 0;
    const Bytes s = isam_encode_free_by_size(300), p = isam_encode_free_by_pos(70000);
    ASSERT_TRUE(isam_decode_free_by_size(s.data(), s.size(), size));
    ASSERT_TRUE(isam_decode_free_by_pos(p.data(), p.size(), pos));
    EXPECT_EQ(size, 300);
    EXPECT_EQ(pos, 70000);

    auto cmp = [](const Bytes &a, const Bytes &b) {
        return isam_compare(a.data(), static_cast<int16_t>(a.size()), b.data(),
                            static_cast<int16_t>(b.size()));
    };
    // Size 1 (00 01) reads as 256, size 256 (01 00) reads as 1: 256 sorts first.
    EXPECT_EQ(cmp(isam_encode_free_by_size(256), isam_encode_free_by_size(1)), -1);
    EXPECT_EQ(cmp(isam_encode_free_by_size(1), isam_encode_free_by_size(256)), 1);
    // Bytes 00 80 read as 0x8000: negative, below every size whose low byte is under 0x80.
    EXPECT_EQ(cmp(isam_encode_free_by_size(0x0080), isam_encode_free_by_size(1)), -1);
    // Offsets: 0x100 (00 00 01 00) reads as 0x00010000, 0x10000 (00 01 00 00) as 0x100.
    EXPECT_EQ(cmp(isam_encode_free_by_pos(0x10000), isam_encode_free_by_pos(0x100)), -1);
    // Offset 0x80 reads as 0x80000000: the most negative.
    EXPECT_EQ(cmp(isam_encode_free_by_pos(0x80), isam_encode_free_by_pos(0)), -1);
    // Free-space keys sort after every index key, by-position before by-size.
    const Bytes ixkey = {253, 'z', 0};
    EXPECT_EQ(cmp(ixkey, isam_encode_free_by_pos(0)), -1);
    EXPECT_EQ(cmp(isam_encode_free_by_pos(0x7fffffff), isam_encode_free_by_size(0)), -1);
}

TEST(IsamFormat, TagAndDirectoryOrder) {
    auto cmp = [](Bytes a, Bytes b) {
        return isam_compare(a.data(), static_cast<int16_t>(a.size()), b.data(),
                            static_cast<int16_t>(b.size()));
    };
    EXPECT_EQ(cmp({1}, {1}), 0);
    EXPECT_EQ(cmp({1}, {1, 'a', 0}), -1);
    EXPECT_EQ(cmp({1, 'a', 0}, {1}), 1);
    EXPECT_EQ(cmp({2}, {1, 'z', 0}), 1);
    EXPECT_EQ(cmp({200}, {3}), 1); // tags compare unsigned
    // Directory names fold case; the field references do not take part.
    EXPECT_EQ(cmp({0, 'i', 't', 0, 'a', 0}, {0, 'I', 'T', 0, 'b', 0}), 0);
    EXPECT_EQ(cmp({0, 'a', 0}, {0, 'b', 0}), -1);
    EXPECT_EQ(cmp({0, 'a', 0}, {0, 'a', 'b', 0}), -1);
}

namespace {

// A database record built in memory, without files, for key tests.
struct KeyFixture : ::testing::Test {
    IsamDatabase db;
    IsamIndex ix;

    void define(const std::vector<std::string> &defs, const std::vector<int16_t> &fields,
                std::vector<IsamKeyPart> parts = {}, int16_t number = 1) {
        IsamHeader h = parse(defs);
        db.field_count = h.field_count;
        db.field_types.clear();
        db.field_names.clear();
        for (const auto &f : h.fields) {
            db.field_types.push_back(f.type);
            db.field_names.push_back(f.name);
        }
        db.binary_lengths = h.binary_lengths;
        ix.number = number;
        ix.database = &db;
        ix.key_fields = fields;
        ix.key_parts = std::move(parts);
        db.indexes.clear();
        db.indexes.push_back(std::make_unique<IsamIndex>(ix));
        isam_detail::set_current(&db);
        isam_detail::forget_cached_index();
    }
    void TearDown() override {
        isam_detail::set_current(nullptr);
        isam_detail::forget_cached_index();
    }
    Bytes key(std::vector<const void *> values, bool by_field = false) {
        Bytes buf(512);
        const int n = isam_buildkey(db.indexes[0].get(), values.data(), by_field, buf.data(),
                                    static_cast<int>(buf.size()));
        EXPECT_GE(n, 0);
        buf.resize(static_cast<size_t>(n < 0 ? 0 : n));
        return buf;
    }
    static int cmp(const Bytes &a, const Bytes &b) {
        return isam_compare(a.data(), static_cast<int16_t>(a.size()), b.data(),
                            static_cast<int16_t>(b.size()));
    }
};

Bytes le16(int v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

} // namespace

TEST_F(KeyFixture, StringAndIntegerParts) {
    define({"name", "n,I"}, {0, 1});
    const int16_t five = 5, four = 4, minus = -1;
    const Bytes abc5 = key({"abc", &five, nullptr});
    EXPECT_EQ(abc5, (Bytes{1, 'a', 'b', 'c', 0, 5, 0}));
    EXPECT_EQ(cmp(abc5, key({"ABC", &five, nullptr})), 0);
    EXPECT_EQ(cmp(key({"abc", &four, nullptr}), abc5), -1);
    EXPECT_EQ(cmp(key({"abc", &minus, nullptr}), key({"abc", &four, nullptr})), -1);
    EXPECT_EQ(cmp(key({"abd", &minus, nullptr}), abc5), 1);
    // Prefix keys: the tag alone, then the first part alone, sort before the full key.
    const Bytes tag = key({nullptr});
    const Bytes abc = key({"abc", nullptr});
    EXPECT_EQ(tag, Bytes{1});
    EXPECT_EQ(cmp(tag, abc), -1);
    EXPECT_EQ(cmp(abc, abc5), -1);
    EXPECT_EQ(cmp(abc5, abc), 1);
    EXPECT_EQ(cmp(abc, key({"ABC", nullptr})), 0);
    EXPECT_EQ(cmp(key({"ab", nullptr}), abc), -1);
}

TEST_F(KeyFixture, ByFieldTakesKeyFieldsInKeyOrder) {
    define({"a", "n,I", "c"}, {2, 0});
    const int16_t n = 7;
    const Bytes k = key({"first", &n, "third", nullptr}, true);
    EXPECT_EQ(k, (Bytes{1, 't', 'h', 'i', 'r', 'd', 0, 'f', 'i', 'r', 's', 't', 0}));
}

TEST_F(KeyFixture, NumericAndBinaryPartsCompareByType) {
    struct Case {
        const char *def;
        Bytes lo, hi; // encoded values, lo < hi by the type's order
    };
    auto f32 = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Bytes b(4);
        le::put_u32(b.data(), u);
        return b;
    };
    auto f64 = [](double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        Bytes b(8);
        for (int i = 0; i < 8; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
        return b;
    };
    auto l32 = [](int32_t v) {
        Bytes b(4);
        le::put_i32(b.data(), v);
        return b;
    };
    const Case cases[] = {
        {"n,I", le16(-2), le16(1)},
        {"n,I", le16(255), le16(256)},
        {"n,U", le16(1), le16(0xFFFF)}, // unsigned: 65535 above 1
        {"n,L", l32(-70000), l32(3)},
        {"n,L", l32(255), l32(65536)},
        {"x,F", f32(-1.5f), f32(0.25f)},
        {"x,F", f32(2.0f), f32(10.0f)},
        {"x,D", f64(-1e300), f64(1e-300)},
        {"x,D", f64(1.0), f64(1.0000001)},
        {"b,B:3", Bytes{1, 2, 0xFF}, Bytes{1, 3, 0}},
        {"b,B:3", Bytes{0x7F, 0, 0}, Bytes{0x80, 0, 0}}, // bytes compare unsigned
    };
    for (const auto &c : cases) {
        define({"pad,B:2", c.def, "s"}, {1, 2});
        const Bytes lo = key({c.lo.data(), "a", nullptr});
        const Bytes hi = key({c.hi.data(), "a", nullptr});
        EXPECT_EQ(lo.size(), 1 + c.lo.size() + 2) << c.def;
        EXPECT_EQ(cmp(lo, hi), -1) << c.def;
        EXPECT_EQ(cmp(hi, lo), 1) << c.def;
        EXPECT_EQ(cmp(lo, key({c.lo.data(), "A", nullptr})), 0) << c.def;
        // The first part decides before the second is looked at.
        EXPECT_EQ(cmp(key({c.lo.data(), "z", nullptr}), key({c.hi.data(), "a", nullptr})), -1)
            << c.def;
    }
}

TEST_F(KeyFixture, CaseSensitiveStringsAndBinaryWithoutTable) {
    define({"code,C"}, {0});
    EXPECT_EQ(cmp(key({"ABC", nullptr}), key({"abc", nullptr})), -1);
    EXPECT_EQ(cmp(key({"abc", nullptr}), key({"abc", nullptr})), 0);
    // Without a length table a binary field is one byte: only that byte is key.
    define({"b,B", "s"}, {0, 1});
    const uint8_t one[] = {9, 1}, two[] = {9, 2};
    EXPECT_EQ(key({one, "x", nullptr}), (Bytes{1, 9, 'x', 0}));
    EXPECT_EQ(cmp(key({one, "x", nullptr}), key({two, "x", nullptr})), 0);
}

TEST_F(KeyFixture, PartialStringParts) {
    define({"name"}, {0}, {{2, 3}});
    struct Case {
        const char *value;
        Bytes key;
    } cases[] = {
        {"abcdef", {1, 'c', 'd', 'e', 0}},
        {"abcd", {1, 'c', 'd', 0}},
        {"abc", {1, 'c', 0}},
        {"ab", {1, 0}},
        {"a", {1, 0}},
        {"", {1, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key({c.value, nullptr}), c.key) << c.value;
    define({"name"}, {0}, {{0, 2}});
    EXPECT_EQ(key({"hello", nullptr}), (Bytes{1, 'h', 'e', 0}));
}

TEST_F(KeyFixture, KeyTooLongForTheBuffer) {
    define({"name", "n,L"}, {0, 1});
    const int32_t n = 1;
    Bytes buf(6);
    const void *values[] = {"abcd", &n, nullptr};
    isam_errno = ISAM_ENONE;
    EXPECT_EQ(isam_buildkey(db.indexes[0].get(), values, false, buf.data(), 5), -1);
    EXPECT_EQ(isam_errno, ISAM_EKEYLONG);
    isam_errno = ISAM_ENONE;
    EXPECT_EQ(isam_buildkey(db.indexes[0].get(), values, false, buf.data(), 6), -1); // int32
    Bytes ok(10);
    EXPECT_EQ(isam_buildkey(db.indexes[0].get(), values, false, ok.data(), 10), 10);
}

TEST_F(KeyFixture, IndexNumber200UsesTagC8) {
    define({"name"}, {0}, {}, 200);
    const Bytes k = key({"a", nullptr});
    EXPECT_EQ(k, (Bytes{0xC8, 'a', 0}));
    EXPECT_EQ(cmp(k, key({"b", nullptr})), -1);
}

// The comparator orders any keys of one index totally: antisymmetric, results in {-1,0,1},
// and a sort by it agrees with a sort by the decoded values.
TEST_F(KeyFixture, RandomKeysSortLikeTheirValues) {
    define({"s", "n,I", "c,C"}, {0, 1, 2});
    std::mt19937 rng(7);
    struct Val {
        std::string s;
        int16_t n;
        std::string c;
        int parts;
    };
    auto upper = [](std::string x) {
        for (auto &ch : x)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return x;
    };
    std::vector<Val> vals;
    for (int i = 0; i < 300; ++i) {
        Val v;
        for (int j = 0, n = static_cast<int>(rng() % 4); j < n; ++j)
            v.s.push_back("aAbB"[rng() % 4]);
        v.n = static_cast<int16_t>(static_cast<int>(rng() % 7) - 3);
        for (int j = 0, n = static_cast<int>(rng() % 3); j < n; ++j)
            v.c.push_back("xX"[rng() % 2]);
        v.parts = static_cast<int>(rng() % 4);
        vals.push_back(v);
    }
    auto build = [&](const Val &v) {
        std::vector<const void *> p = {v.s.c_str(), &v.n, v.c.c_str(), nullptr};
        p[static_cast<size_t>(v.parts)] = nullptr;
        return key(p);
    };
    // Reference order: part by part, a missing part sorts first.
    auto ref = [&](const Val &a, const Val &b) {
        for (int p = 0; p < 3; ++p) {
            if (p >= a.parts || p >= b.parts)
                return a.parts < b.parts ? -1 : (a.parts > b.parts ? 1 : 0);
            int r = 0;
            if (p == 0)
                r = upper(a.s).compare(upper(b.s));
            else if (p == 1)
                r = a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
            else
                r = a.c.compare(b.c);
            if (r != 0)
                return r < 0 ? -1 : 1;
        }
        return 0;
    };
    for (size_t i = 0; i < vals.size(); ++i)
        for (size_t j = 0; j < vals.size(); j += 7) {
            const int r = cmp(build(vals[i]), build(vals[j]));
            ASSERT_EQ(r, ref(vals[i], vals[j])) << i << " " << j;
            ASSERT_EQ(cmp(build(vals[j]), build(vals[i])), -r);
        }
}

TEST_F(KeyFixture, DamagedKeysCompareSafely) {
    define({"s", "n,L"}, {0, 1});
    // Truncated parts, a string without its zero, a tag that names no index, keys without a tag:
    // results stay in {-1, 0, 1} and antisymmetric, and nothing is read beyond the lengths.
    const std::vector<Bytes> keys = {
        {},        {1},       {1, 'a'}, {1, 'a', 0}, {1, 'a', 0, 1}, {1, 'a', 0, 1, 0, 0, 0}, {9},
        {9, 1, 2}, {0xFE, 1}, {0xFF},   {0xFF, 1},   {0, 'x'},       {0xFE, 1, 2, 3, 4},
    };
    for (const auto &a : keys)
        for (const auto &b : keys) {
            std::unique_ptr<uint8_t[]> ea(new uint8_t[a.size() + 1]), eb(new uint8_t[b.size() + 1]);
            std::copy(a.begin(), a.end(), ea.get());
            std::copy(b.begin(), b.end(), eb.get());
            const int r = isam_compare(ea.get(), static_cast<int16_t>(a.size()), eb.get(),
                                       static_cast<int16_t>(b.size()));
            const int s = isam_compare(eb.get(), static_cast<int16_t>(b.size()), ea.get(),
                                       static_cast<int16_t>(a.size()));
            EXPECT_TRUE(r == -1 || r == 0 || r == 1);
            EXPECT_EQ(r, -s);
        }
}

namespace {

int general(const Bytes &a, const Bytes &b) {
    return isam_detail::compare_general(a.data(), static_cast<int16_t>(a.size()), b.data(),
                                        static_cast<int16_t>(b.size()));
}

} // namespace

// The comparator's shortcut for an index of one whole string field gives what the general
// comparison gives, at the case-folding edges, for damaged keys and for keys of other tags.
TEST_F(KeyFixture, OneStringFieldShortcutMatchesTheGeneralComparison) {
    struct Case {
        Bytes a, b;
        int folded, exact; // expected under a code-0 (S) and under a code-1 (C) field
    };
    const std::vector<Case> cases = {
        {{1, 'a', 'b', 0}, {1, 'A', 'B', 0}, 0, 1}, {{1, 'a', 0}, {1, 'a', 'b', 0}, -1, -1},
        {{1, 'z', 0}, {1, '{', 0}, -1, -1},      // '{' follows 'z' and is not folded
        {{1, '_', 0}, {1, 'a', 0}, 1, -1},       // '_' lies between 'Z' and 'a'
        {{1, '@', 0}, {1, 'a', 0}, -1, -1},      // '@' precedes 'A'
        {{1, '`', 0}, {1, 'A', 0}, 1, 1},        // '`' precedes 'a' but follows 'A'
        {{1, 0xE4, 0}, {1, 'z', 0}, 1, 1},       // bytes compare as unsigned
        {{1, 'a', 0, 'x'}, {1, 'A', 0}, 0, 1},   // bytes after the one part do not count
        {{1, 'a', 'b'}, {1, 'A', 'B', 0}, 0, 1}, // a string cut short (a damaged key)
        {{1, 'a'}, {1, 'a', 'b'}, -1, -1},          {{1, 0}, {1, 'a', 0}, -1, -1},
        {{1, 'q', 0}, {2, 'a', 0}, -1, -1}, // another tag decides first
        {{1, 'q', 0}, {0, 'a', 0}, 1, 1},   // the directory sorts first
        {{1, 'q', 0}, {0xFE, 0, 0, 0, 1}, -1, -1},  {{1}, {1, 'a', 0}, -1, -1}, // the tag alone
    };
    for (const bool folded : {true, false}) {
        define({folded ? "s" : "s,C"}, {0});
        // The first comparison of a tag looks the index up; the later ones take the shortcut.
        cmp(Bytes{1, 'a', 0}, Bytes{1, 'b', 0});
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            const int want = folded ? c.folded : c.exact;
            EXPECT_EQ(cmp(c.a, c.b), want) << folded << " " << i;
            EXPECT_EQ(cmp(c.b, c.a), -want) << folded << " " << i;
            EXPECT_EQ(general(c.a, c.b), want) << folded << " " << i;
        }
    }
}

// The shortcut belongs to one database: when another one becomes current, its index with the
// same tag is compared by its own definition.
TEST_F(KeyFixture, ShortcutDoesNotCarryOverToAnotherDatabase) {
    define({"s"}, {0});
    EXPECT_EQ(cmp(Bytes{1, 'a', 0}, Bytes{1, 'B', 0}), -1); // primes the shortcut
    IsamDatabase other;
    other.field_count = 1;
    other.field_types = {ISAM_INT16};
    auto ix2 = std::make_unique<IsamIndex>();
    ix2->number = 1;
    ix2->database = &other;
    ix2->key_fields = {0};
    other.indexes.push_back(std::move(ix2));
    isam_detail::set_current(&other);
    // As 16-bit numbers, 0x0100 (256) is above 0x00FF (255); as strings "" is below "\xFF".
    EXPECT_EQ(cmp(Bytes{1, 0, 1}, Bytes{1, 0xFF, 0}), 1);
    isam_detail::set_current(&db);
    EXPECT_EQ(cmp(Bytes{1, 0, 1}, Bytes{1, 0xFF, 0}), -1);
}

// Random keys, most of them around the case-folding edges, under several index definitions:
// isam_compare and the general comparison agree on every pair, whichever index the comparator
// looked at last.
TEST_F(KeyFixture, ShortcutAgreesWithTheGeneralComparisonOnRandomKeys) {
    struct Def {
        std::vector<std::string> fields;
        std::vector<int16_t> key;
        std::vector<IsamKeyPart> parts;
    };
    const std::vector<Def> defs = {
        {{"s"}, {0}, {}},           {{"s,C"}, {0}, {}}, {{"n,I", "s"}, {1}, {{0, 0}, {1, 3}}},
        {{"s", "n,I"}, {0, 1}, {}}, {{"n,I"}, {0}, {}},
    };
    static const uint8_t alphabet[] = {0,   'a', 'A', 'z', 'Z',  '@',  '[',  '_',
                                       '`', '{', 'm', 'M', 0x7F, 0x80, 0xE4, 0xFF};
    static const uint8_t tags[] = {1, 1, 1, 1, 2, 0, 0xFE, 0xFF};
    std::mt19937 rng(20261225);
    auto random_key = [&] {
        Bytes k{tags[rng() % sizeof tags]};
        const size_t n = rng() % 8;
        for (size_t i = 0; i < n; ++i)
            k.push_back(alphabet[rng() % sizeof alphabet]);
        if (rng() % 4 != 0)
            k.push_back(0);
        return k;
    };
    for (const Def &d : defs) {
        define(d.fields, d.key, d.parts);
        std::vector<Bytes> keys;
        for (int i = 0; i < 400; ++i)
            keys.push_back(random_key());
        for (size_t i = 0; i < keys.size(); ++i)
            for (size_t j = i % 5; j < keys.size(); j += 5) {
                const int r = cmp(keys[i], keys[j]);
                ASSERT_EQ(r, general(keys[i], keys[j])) << d.fields[0] << " " << i << " " << j;
                ASSERT_EQ(r, -cmp(keys[j], keys[i]));
            }
    }
}
