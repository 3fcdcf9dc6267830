// The compiled catalogue tables against the committed data files they were generated from: a hand
// edit of the generated source, or a data file changed without generating again, fails here.
#include "catalogue/CatalogueTables.h"
#include "catalogue/EffectCatalogue.h"
#include "catalogue/UnitText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace tessmar::catalogue;
using Row = std::vector<std::string>;

// Turns the two-character escapes of a data cell into the characters they stand for: \n becomes a
// newline, \t a tab, and a backslash before another character yields that character, so a doubled
// backslash gives one.
std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // The length check keeps a lone backslash at the end of a cell as it is instead of reading
        // past the string.
        if (s[i] == '\\' && i + 1 < s.size())
        {
            const char n = s[++i];
            out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
        }
        else
            out.push_back(s[i]);
    }
    return out;
}

// Splits a data file into rows of unescaped cells, skipping blank lines and lines that start with
// '#'. A file that cannot be opened records a failure and gives no rows, so the size checks in the
// callers fail as well.
std::vector<Row> read_tsv(const std::string& file)
{
    const std::string path = std::string(TESSMAR_CATALOGUE_DATA_DIR) + "/" + file;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot open " << path;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        Row row;
        size_t start = 0;
        for (;;)
        {
            const size_t tab = line.find('\t', start);
            // Cells are cut at raw tabs first and unescaped afterwards, so an escaped tab inside a
            // cell cannot split it. A line ending in a tab yields a last empty cell: "a", tab
            // gives "a" and "".
            row.push_back(unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(row);
    }
    return rows;
}

// Text that is not a number gives 0, as atoi does, so a malformed cell is compared as 0 and not
// reported as malformed.
int to_int(const std::string& s)
{
    return std::atoi(s.c_str());
}

TEST(CatalogueData, EffectTypesMatchTheDataFile)
{
    const auto rows = read_tsv("effect_types.tsv");
    ASSERT_EQ(rows.size(), 92u);
    // The layout words of the data file. A word missing here makes at() throw below, which fails
    // the test.
    const std::map<std::string, KnobLayout> layouts = { { "single", KnobLayout::single_row },
                                                        { "tenslot", KnobLayout::ten_slot_row },
                                                        { "tworows", KnobLayout::two_rows },
                                                        { "fourrows", KnobLayout::four_rows } };
    for (const Row& r : rows)
    {
        ASSERT_EQ(r.size(), 5u);
        const int t = to_int(r[0]);
        SCOPED_TRACE("type " + r[0]);
        // The type number comes from the file and indexes the tables below, so a value out of
        // range has to end the test here.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, 92);
        EXPECT_STREQ(effect_types[t].name, r[1].c_str());
        // The count is held twice, unsigned in FX_PARAM_COUNT and signed in effect_types; both
        // must agree with the same cell.
        EXPECT_EQ(FX_PARAM_COUNT[t], static_cast<uint32_t>(to_int(r[2])));
        EXPECT_EQ(effect_types[t].param_count, to_int(r[2]));
        EXPECT_EQ(effect_types[t].layout, layouts.at(r[3]));
        EXPECT_EQ(effect_types[t].columns, static_cast<float>(to_int(r[4])));
    }
}

TEST(CatalogueData, ParameterRowsMatchTheDataFile)
{
    const auto rows = read_tsv("parameters.tsv");
    EXPECT_EQ(static_cast<int>(rows.size()), param_entry_total);
    std::map<int, int> per_type;
    for (const Row& r : rows)
    {
        ASSERT_EQ(r.size(), 8u);
        const int t = to_int(r[0]);
        const int i = to_int(r[1]);
        SCOPED_TRACE("type " + r[0] + " index " + r[1]);
        const ParamEntry* e = param_entry(t, i);
        ASSERT_NE(e, nullptr);
        // The map starts a new type at 0 and the counter holds the rows seen so far, so the
        // indices must run 0, 1, 2 and so on. A gap or a repeated index fails.
        EXPECT_EQ(i, per_type[t]++) << "rows of a type must come in index order";
        EXPECT_STREQ(e->label, r[2].c_str());
        EXPECT_EQ(e->unit, to_int(r[3]));
        // The cell is parsed straight to float and compared exactly; no tolerance hides a default
        // that differs in its last digit.
        EXPECT_EQ(e->default_value, std::strtof(r[4].c_str(), nullptr));
        EXPECT_EQ(e->shows_as, to_int(r[5]));
        // Words other than these two count as no role.
        const ParamRole role = r[6] == "onoff"    ? ParamRole::on_off
                               : r[6] == "drywet" ? ParamRole::dry_wet
                                                  : ParamRole::none;
        EXPECT_EQ(e->role, role);
        EXPECT_EQ(e->mode, to_int(r[7]));
    }
    for (int t = 0; t < 92; ++t)
    {
        // Types 21 to 59 report a parameter count of 1 but have no rows, so their expected row
        // count is 0 and not FX_PARAM_COUNT.
        const bool empty = t >= 21 && t <= 59;
        EXPECT_EQ(per_type[t], empty ? 0 : static_cast<int>(FX_PARAM_COUNT[t])) << "type " << t;
    }
}

TEST(CatalogueData, UnitNamesMatchTheDataFile)
{
    const auto rows = read_tsv("unit_names.tsv");
    ASSERT_EQ(rows.size(), 127u);
    for (const Row& r : rows)
    {
        const int u = to_int(r[0]);
        SCOPED_TRACE("unit " + r[0]);
        // The distance from the start of the vector is the row's position, so the file must list
        // units 0 to 126 in order. This works because r refers into the vector; a copied row would
        // have no such position.
        ASSERT_EQ(u, &r - rows.data());
        EXPECT_STREQ(unit_names[u], r[1].c_str());
        juce::String s;
        UNIT_getString_UNIT(s, u);
        EXPECT_EQ(s, juce::String::fromUTF8(r[1].c_str()));
    }
}

TEST(CatalogueData, NumberAndIntegerUnitsMatchTheDataFiles)
{
    const auto nums = read_tsv("number_units.tsv");
    ASSERT_EQ(static_cast<int>(nums.size()), number_unit_total);
    for (const Row& r : nums)
    {
        const int u = to_int(r[0]);
        SCOPED_TRACE("unit " + r[0]);
        // A negative entry means the unit has no row in this table, so it must be ruled out before
        // it is used as an index.
        ASSERT_GE(number_unit_row[u], 0);
        const NumberUnitEntry& e = number_units[number_unit_row[u]];
        EXPECT_EQ(e.unit, u);
        EXPECT_EQ(e.decimals, to_int(r[1]));
        // The suffix cell may be absent: a row with just unit and decimals expects an empty
        // suffix.
        EXPECT_STREQ(e.suffix, r.size() > 2 ? r[2].c_str() : "");
    }
    const auto ints = read_tsv("integer_units.tsv");
    ASSERT_EQ(static_cast<int>(ints.size()), integer_unit_total);
    for (const Row& r : ints)
    {
        const int u = to_int(r[0]);
        SCOPED_TRACE("unit " + r[0]);
        ASSERT_GE(integer_unit_row[u], 0);
        EXPECT_EQ(integer_units[integer_unit_row[u]].unit, u);
        EXPECT_EQ(integer_units[integer_unit_row[u]].n, to_int(r[1]));
    }
    // No unit is both, and the row maps point nowhere else.
    int num_rows = 0, int_rows = 0;
    // The loops above show that the listed units have a row. Counting the non-negative entries
    // over all 127 units then exposes a unit that is mapped without being listed.
    for (int u = 0; u < 127; ++u)
    {
        EXPECT_FALSE(number_unit_row[u] >= 0 && integer_unit_row[u] >= 0) << u;
        num_rows += number_unit_row[u] >= 0;
        int_rows += integer_unit_row[u] >= 0;
    }
    EXPECT_EQ(num_rows, number_unit_total);
    EXPECT_EQ(int_rows, integer_unit_total);
}

TEST(CatalogueData, ValueListsMatchTheDataFile)
{
    const auto rows = read_tsv("value_lists.tsv");
    ASSERT_EQ(static_cast<int>(rows.size()), static_cast<int>(value_list_id_count));
    // Lists are matched by position, so the order of the file is the order of value_lists, and the
    // key confirms that row k describes list k.
    for (size_t k = 0; k < rows.size(); ++k)
    {
        const Row& r = rows[k];
        SCOPED_TRACE(r[0]);
        const ValueList& list = value_lists[k];
        EXPECT_STREQ(list.key, r[0].c_str());
        const int n = to_int(r[1]);
        EXPECT_EQ(list.n, n);
        // A row is the key, the number N and then entries 0 to N, so N = 4 needs 7 cells, with the
        // entries in columns 2 to 6.
        ASSERT_EQ(static_cast<int>(r.size()), n + 3) << "a list holds N + 1 entries";
        for (int i = 0; i <= n; ++i)
            EXPECT_STREQ(list.entries[i], r[static_cast<size_t>(i) + 2].c_str()) << "entry " << i;
    }
}

} // namespace
