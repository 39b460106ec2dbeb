/*
 * Checks the slot table of window message hooks: registration order, how a hook's answer steers
 * the walk, capacity, and taking the whole table away and putting it back. Each hook appends its
 * letter to a shared trace when it is called, so a test reads which hooks ran, and in what order,
 * from one string. The fixture sets aside the hooks that were registered before a test and puts
 * them back afterwards.
 */
#include <osApiWrappers/vx_wndProcComponent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
std::string calls;

struct Hook final : IWndProcComponent
{
  char name;
  int answer;
  intptr_t value;
  bool resend = false;
  Hook(char n, int a, intptr_t v = 0) : name(n), answer(a), value(v) {}
  int processMessage(void *wnd, unsigned msg, uintptr_t p1, intptr_t p2, intptr_t &result) override
  {
    calls += name;
    if (resend)
    {
      // Dispatching from inside a hook is ignored, so the letter appears once in the trace and the
      // hook does not recurse without end.
      intptr_t inner = 0;
      EXPECT_FALSE(process_wnd_proc_components(wnd, msg, p1, p2, inner)); // reaches no hook
    }
    if (answer == IMMEDIATE_RETURN)
      result = value;
    return answer;
  }
};

struct WndProc : ::testing::Test
{
  void *saved = nullptr;
  void SetUp() override
  {
    // Saving also empties the table, so a test starts from slot 0.
    saved = save_wnd_proc_components();
    calls.clear();
  }
  void TearDown() override
  {
    // Saving once more detaches what the test left behind; that copy is freed before the first one
    // goes back.
    free(save_wnd_proc_components());
    restore_wnd_proc_components(saved);
  }
  bool dispatch(intptr_t &r) { return process_wnd_proc_components(nullptr, 6, 1, 2, r); }
};
} // namespace

TEST_F(WndProc, SlotsAreReusedInOrder)
{
  Hook a('a', 0), b('b', 0), c('c', 0);
  add_wnd_proc_component(&a);
  // Adding the same hook again has no effect, which is why b gets slot 1.
  add_wnd_proc_component(&a);
  add_wnd_proc_component(&b);
  EXPECT_EQ(find_wnd_proc_component(&a), 0);
  EXPECT_EQ(find_wnd_proc_component(&b), 1);
  del_wnd_proc_component(&a);
  add_wnd_proc_component(&c);
  EXPECT_EQ(find_wnd_proc_component(&c), 0);
  intptr_t r = -1;
  EXPECT_FALSE(dispatch(r));
  EXPECT_EQ(calls, "cb");
  EXPECT_EQ(find_wnd_proc_component(&a), -1);
}

TEST_F(WndProc, AnswersStopTheWalk)
{
  struct Case
  {
    int first;
    bool handled;
    const char *seen;
  } cases[] = {{IWndProcComponent::PROCEED_OTHER_COMPONENTS, true, "xy"},
    {IWndProcComponent::PROCEED_DEF_WND_PROC, false, "x"}, {IWndProcComponent::IMMEDIATE_RETURN, true, "x"}};
  for (const Case &c : cases)
  {
    Hook x('x', c.first, 11), y('y', IWndProcComponent::IMMEDIATE_RETURN, 22);
    add_wnd_proc_component(&x);
    add_wnd_proc_component(&y);
    calls.clear();
    intptr_t r = 0;
    EXPECT_EQ(dispatch(r), c.handled);
    EXPECT_EQ(calls, c.seen);
    if (c.handled)
    {
      EXPECT_EQ(r, c.first == IWndProcComponent::IMMEDIATE_RETURN ? 11 : 22);
    }
    del_wnd_proc_component(&x);
    del_wnd_proc_component(&y);
  }
}

TEST_F(WndProc, ReentryCapacityAndSaveRestore)
{
  Hook loop('r', 0);
  loop.resend = true;
  add_wnd_proc_component(&loop);
  intptr_t r = 0;
  EXPECT_FALSE(dispatch(r));
  EXPECT_EQ(calls, "r");
  del_wnd_proc_component(&loop);

  std::vector<Hook> hooks;
  hooks.reserve(33);
  for (int i = 0; i < 33; i++)
    hooks.emplace_back('h', 0);
  for (Hook &h : hooks)
    add_wnd_proc_component(&h);
  EXPECT_EQ(find_wnd_proc_component(&hooks[31]), 31);
  EXPECT_EQ(find_wnd_proc_component(&hooks[32]), -1);

  del_wnd_proc_component(&hooks[5]);
  void *copy = save_wnd_proc_components();
  EXPECT_EQ(find_wnd_proc_component(&hooks[0]), -1);
  restore_wnd_proc_components(copy);
  // The gap survives the round trip: slot 5 stays empty and hooks[6] keeps slot 6.
  EXPECT_EQ(find_wnd_proc_component(&hooks[5]), -1);
  EXPECT_EQ(find_wnd_proc_component(&hooks[6]), 6);
  restore_wnd_proc_components(nullptr);
  for (Hook &h : hooks)
    del_wnd_proc_component(&h);
}
