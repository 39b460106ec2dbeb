// The property and event name tables.
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;

// Checks the property table in both directions. Name to id ignores case and lets several names
// share an id, as "tooltip" and "title" both give 97. Id to name can return only one of them, so
// 97 gives back "tooltip".
TEST(GuiNames, PropertyIdsIgnoreCaseAndTheLastAliasNamesTheId)
{
  // The table is shared by the whole process, so names added by another test are dropped here
  // first.
  register_prop_names();
  EXPECT_EQ(prop_name_count(), 205);
  struct IdCase
  {
    const char *name;
    int id;
  } ids[] = {{"tag", 0}, {"TAG", 0}, {"tAg", 0}, {"behaviour", 4}, {"behavior", 4}, {"centre", 9}, {"tooltip", 97},
    {"title", 97}, {"fx-type", 130}, {"transition-time", 133}, {":last_width", 178}, {"border-offset", 191},
    {"never-registered", -1}};
  for (const IdCase &c : ids)
    EXPECT_EQ(get_name_id(c.name), c.id) << c.name;
  // A null name gives the same answer as an unknown one.
  EXPECT_EQ(get_name_id(nullptr), -1);

  struct NameCase
  {
    int id;
    const char *name;
  } names[] = {{4, "behaviour"}, {9, "centre"}, {23, "selected"}, {27, "minvalue"}, {28, "maxvalue"},
    {32, "rotation-centre"}, {64, "foreground-color"}, {75, "bgcolor"}, {91, "tdspacing"}, {92, "trspacing"},
    {97, "tooltip"}, {130, "fx-type"}, {133, "transition-time"}, {0, "tag"}, {172, "lineN"}};
  for (const NameCase &c : names)
  {
    const char *n = get_name_by_id(c.id);
    ASSERT_TRUE(n) << c.id;
    EXPECT_STREQ(n, c.name) << c.id;
  }
  EXPECT_EQ(get_name_by_id(-1), nullptr);
  EXPECT_EQ(get_name_by_id(192), nullptr) << "ids 192 to 204 are never given";
}

// Added names last only until the next registration, after which their ids are given out again. An
// id kept across register_prop_names may therefore stand for another name.
TEST(GuiNames, NewNamesGetTheNextIdsAndReRegistrationRestoresTheBuiltIns)
{
  register_prop_names();
  EXPECT_EQ(add_name_id("brand-new-a"), FIRST_DYNAMIC_PROP_ID);
  EXPECT_EQ(add_name_id("brand-new-b"), FIRST_DYNAMIC_PROP_ID + 1);
  EXPECT_EQ(add_name_id("BRAND-NEW-A"), FIRST_DYNAMIC_PROP_ID) << "found again without case";
  // Taken after both additions, so the comparison below sees only what adding "Width" does.
  int count = prop_name_count();
  EXPECT_EQ(add_name_id("Width"), PROP_WIDTH);
  EXPECT_EQ(prop_name_count(), count) << "a known name adds nothing";
  EXPECT_STREQ(get_name_by_id(FIRST_DYNAMIC_PROP_ID + 1), "brand-new-b");
  EXPECT_EQ(add_name_id(nullptr), -1);

  register_prop_names();
  EXPECT_EQ(prop_name_count(), 205);
  EXPECT_EQ(get_name_id("brand-new-a"), -1);
  EXPECT_EQ(get_name_id("padding-y"), PROP_PADDING_Y);
  // The id "brand-new-a" had before now belongs to another name.
  EXPECT_EQ(add_name_id("after-again"), FIRST_DYNAMIC_PROP_ID);

  release_prop_names();
  EXPECT_EQ(get_name_id("tag"), 0) << "an emptied map is filled again on its next use";
}

// The order matters: the null check at EV_NAV + 1 has to run before "laterEvent" takes that id at
// the end.
TEST(GuiNames, EventNames)
{
  EXPECT_EQ(add_event_name("navEvent"), EV_NAV);
  EXPECT_EQ(add_event_name("navEvent"), EV_NAV);
  EXPECT_STREQ(get_event_name(EV_NAV), "navEvent");
  EXPECT_EQ(get_event_name(EV_NAV + 1), nullptr);
  EXPECT_EQ(get_event_name(-1), nullptr);
  EXPECT_EQ(get_event_id("CLICK"), EV_CLICK);
  EXPECT_EQ(get_event_id("tooltip_close"), EV_TOOLTIP_CLOSE);
  EXPECT_EQ(get_event_id("wrap_right"), EV_WRAP_RIGHT);
  EXPECT_EQ(get_event_id("no-such-event"), -1);
  EXPECT_STREQ(get_event_name(EV_SET_FOCUS), "set_focus");
  // Unlike the property table, this one keeps added names, so the next free id is still EV_NAV +
  // 1.
  register_event_names();
  EXPECT_EQ(get_event_id("navEvent"), EV_NAV) << "re-registering keeps every id";
  EXPECT_EQ(add_event_name("laterEvent"), EV_NAV + 1);
}
