/*
 * Checks RowGeometry, which places columns end to end with 1-based starts, finds them by name and
 * role, and cuts one column's field out of a row string. Every test uses the same four-column
 * layout built by Column.
 */
#include "definitions/row_geometry.h"

#include <gtest/gtest.h>

namespace kelmora {
namespace {

// Pads the name with blanks to kColumnNameWidth, so Find must see through the padding.
ColumnRecord Column(std::string name, int32_t length, uint8_t role = kRolePlain) {
  ColumnRecord c;
  c.Name = name + std::string(kColumnNameWidth - name.size(), ' ');
  c.Length = length;
  c.Role = role;
  return c;
}

// Index 2 stands first, the key in the middle, index 1 last: the key file is built first,
// then the indexes as they stand in the row.
const std::vector<ColumnRecord> kColumns = {Column("City", 8, 2), Column("Name", 10, kRoleKey),
                                            Column("Note", 5), Column("Age", 3, 1)};

TEST(RowGeometryTest, StartsFollowTheLengths) {
  const RowGeometry g(kColumns);
  ASSERT_EQ(g.ColumnCount(), 4u);
  // Starts are 1-based running sums of the lengths 8, 10, 5, 3; any index from the count up gives
  // 1 + 26 = 27.
  const int32_t starts[] = {1, 9, 19, 24};
  for (size_t c = 0; c < 4; ++c) EXPECT_EQ(g.Start(c), starts[c]) << c;
  EXPECT_EQ(g.Start(4), 27) << "just after the last field";
  EXPECT_EQ(g.Start(99), 27);
  EXPECT_EQ(g.FieldsLength(), 26);
  EXPECT_EQ(RowGeometry({}).FieldsLength(), 0);
}

TEST(RowGeometryTest, ColumnsByNameAndRole) {
  const RowGeometry g(kColumns);
  struct Case {
    const char* name;
    std::optional<size_t> found;
  } cases[] = {{"Name", 1}, {"  nAME ", 1}, {"age", 3}, {"Nam", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(g.Find(c.name), c.found) << c.name;
  EXPECT_EQ(g.KeyColumn(), 1u);
  EXPECT_EQ(g.KeyAndIndexColumns(), (std::vector<size_t>{1, 0, 3}));
  EXPECT_EQ(RowGeometry({Column("A", 1)}).KeyColumn(), std::nullopt);
}

TEST(RowGeometryTest, FieldsAreCutWhereTheRowEnds) {
  const RowGeometry g(kColumns);
  const std::string row = "Milan   anna      hello25 ";
  EXPECT_EQ(g.Field(row, 0), "Milan   ");
  EXPECT_EQ(g.Field(row, 1), "anna      ");
  EXPECT_EQ(g.Field(row, 3), "25 ");
  // Field 2 starts at 19, so a row cut to 21 bytes leaves its first 3 bytes and one cut to 18
  // leaves none.
  EXPECT_EQ(g.Field(row.substr(0, 21), 2), "hel");
  EXPECT_EQ(g.Field(row.substr(0, 18), 2), "");
}

}  // namespace
}  // namespace kelmora
