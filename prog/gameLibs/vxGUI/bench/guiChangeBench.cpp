// The scene that knows what changed, against the full pass it saves: a scene of 1,000 and of
// 10,000 objects (rows of text cells under style rules), where
//   (a) an update with nothing changed (recalcChanged with no mark),
//   (b) an update after one cell's text changed (the setter and recalcChanged),
//   (c) the redraw gate's question with nothing changed (nextUpdateDelay)
// each run in turn with the reference, a full restyle + relayout + draw of the same scene
// (every object invalidated, recalcChanged, render through the recording renderer). Goals:
// nothing changed costs at most 1/100 of the full pass (speed ratio >= 100), one changed object
// at most 1/10 (>= 10). One more line, without a goal, shows (b) with the draw it makes due.
// Then a leaf's new text, the update alone, in absolute time beside the full pass and its
// ratio: (d) one that keeps the leaf's size, at most 0.05 ms; (e) one that changes it (its row
// grows), at most 0.3 ms.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>

#include <ioSys/vx_dataBlock.h>

#include <stdio.h>

using namespace vxgui;

namespace
{
int fake_msec = 0;
int bench_clock() { return fake_msec += 16; }

// Cells per row: a row and its cells make ten objects.
constexpr int CELLS = 9;

const char *const RULES = "row { flow: horizontal; height: 18; }\n"
                          "cell { color: #FFC0C0C0; padding: 2; font: default; }\n"
                          "cell.hot { color: #FFFF4040; }\n"
                          "row.odd cell { background-color: #FF202020; }\n"
                          "panel row:hover cell { color: #FFFFFFFF; }\n";

// A panel of count / 10 rows, each of CELLS text cells; every third cell has the class the
// rules test, every other row too.
struct TableScene
{
  explicit TableScene(int count)
  {
    DataBlock settings;
    settings.setInt("rootW", 1280);
    settings.setInt("rootH", 720);
    scene = new ObjScene(&settings, 16 << 20);
    scene->resetRoot();
    Object *panel = scene->createObject(scene->root);
    panel->setProp(PROP_TAG, "panel");
    panel->setProp(PROP_POSITION, "absolute");
    panel->setProp(PROP_POS, "0,0");
    panel->setProp(PROP_WIDTH, "1200");
    panel->setProp(PROP_FLOW, "vertical");
    char text[32];
    const int rows = count / (CELLS + 1);
    for (int r = 0; r < rows; r++)
    {
      Object *row = scene->createObject(panel);
      row->setProp(PROP_TAG, "row");
      if (r % 2)
        row->setProp(PROP_CLASS, "odd");
      for (int c = 0; c < CELLS; c++)
      {
        Object *cell = scene->createObject(row);
        cell->setProp(PROP_TAG, "cell");
        cell->setProp(PROP_RE_TYPE, "text");
        if (c % 3 == 0)
          cell->setProp(PROP_CLASS, "hot");
        snprintf(text, sizeof(text), "r%d c%d", r, c);
        cell->setProp(PROP_TEXT, text);
        scene->insertChild(row, cell, -1);
        if (r == rows / 2 && c == CELLS / 2)
          changing = cell;
      }
      scene->insertChild(panel, row, -1);
    }
    scene->onChildAdded(scene->root, panel, -1);
    scene->loadCssText(RULES, nullptr);
    scene->applyCssToTree();
    fullPass();
    fullPass();
  }
  ~TableScene() { delete scene; }

  int objects() const { return count_of(scene->root) - 1; }
  static int count_of(const Object *o)
  {
    int n = 1;
    for (const Object *c : o->children)
      n += count_of(c);
    return n;
  }

  // The reference: every object restyled, the tree laid out and drawn.
  void fullPass()
  {
    scene->root->invalidateProps();
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    scene->render();
  }

  // The changing cell's next text: one of two widths in turn, so its row is laid out again.
  void changeText()
  {
    flip = !flip;
    changing->setProp(PROP_TEXT, flip ? "1,234 KB/s" : "12 KB/s");
  }

  // The same width in both texts (the digits change places): the leaf keeps its size.
  void changeTextSameSize()
  {
    flip = !flip;
    changing->setProp(PROP_TEXT, flip ? "12 KB/s" : "21 KB/s");
  }

  ObjScene *scene;
  Object *changing = nullptr;
  bool flip = false;
};

// A figure that did not do what it claims: the program ends with status 1.
bool failed = false;
void check(bool ok, const char *what)
{
  if (!ok)
  {
    printf("check failed: %s\n", what);
    failed = true;
  }
}

// Figures are microseconds: the quiet sides take well under one.
double us(double ms) { return ms * 1000.0; }

// The reference round, timed without clearing the recorded calls.
double full_pass_us(TableScene &t, vxgui_test::RecordingRenderer &renderer)
{
  const uint32_t updates = t.scene->fullUpdates, draws = t.scene->drawPasses;
  double time = us(bench::time_ms([&] { t.fullPass(); }));
  check(t.scene->fullUpdates == updates + 1 && t.scene->drawPasses == draws + 1, "the full pass updated and drew");
  renderer.clear();
  return time;
}

void bench_changes(bench::Goals &goals, vxgui_test::RecordingRenderer &renderer)
{
  const int rounds = 9, warmup = 2;
  for (int count : bench::sizes({1000, 10000}))
  {
    TableScene t(count);
    check(t.changing != nullptr, "the scene has its changing cell");
    if (!t.changing)
      return;
    ObjScene *s = t.scene;
    renderer.clear();
    t.fullPass();
    printf("scene of %d objects (%zu draw calls a full pass: the draw skips what is off the screen)\n", t.objects(),
      renderer.calls.size());
    renderer.clear();
    auto reference = [&] { return full_pass_us(t, renderer); };

    // (a) Nothing marked: the update returns at once. Timed over many calls, per call.
    const int quiet_calls = bench::full_or(20000, 100);
    bench::Pair idle = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE,
      [&] {
        // The reference leaves its draw done: nothing is marked now.
        const uint32_t updates = s->fullUpdates;
        double ms = bench::time_ms([&] {
          for (int i = 0; i < quiet_calls; i++)
            s->recalcChanged();
        });
        check(s->fullUpdates == updates, "an update with nothing marked walked the tree");
        return us(ms) / quiet_calls;
      },
      reference, warmup);
    char what[160];
    snprintf(what, sizeof(what), "%d objects, (a) update with nothing changed, per call", count);
    goals.ratioWithRuns(what, "update", "full pass", idle, 100, "us");

    // (b) One cell's new text: its setter marks it, the update applies and lays out what it
    // must. The draw it makes due runs untimed, as the next frame would.
    const int changes = bench::full_or(20, 2);
    bench::Pair one = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE,
      [&] {
        double ms = 0;
        for (int i = 0; i < changes; i++)
        {
          const uint32_t updates = s->fullUpdates;
          ms += bench::time_ms([&] {
            t.changeText();
            s->recalcChanged();
          });
          check(s->fullUpdates == updates + 1 && s->nextUpdateDelay() == 0, "a new text updated and asked for a draw");
          s->render();
          renderer.clear();
        }
        return us(ms) / changes;
      },
      reference, warmup);
    snprintf(what, sizeof(what), "%d objects, (b) update after one object's text changed", count);
    goals.ratioWithRuns(what, "update", "full pass", one, 10, "us");

    // (b) with its draw, for what a frame costs: the draw pass walks the whole tree.
    bench::Pair one_drawn = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE,
      [&] {
        double ms = 0;
        for (int i = 0; i < changes; i++)
        {
          ms += bench::time_ms([&] {
            t.changeText();
            s->recalcChanged();
            if (s->nextUpdateDelay() == 0)
              s->render();
          });
          renderer.clear();
        }
        return us(ms) / changes;
      },
      reference, warmup);
    snprintf(what, sizeof(what), "%d objects, one object's text changed, update and draw", count);
    goals.ratioWithRuns(what, "frame", "full pass", one_drawn, 0, "us");

    // (c) The gate with nothing changed since the last draw: never.
    const int questions = bench::full_or(200000, 100);
    bench::Pair gate = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE,
      [&] {
        int never = 0;
        double ms = bench::time_ms([&] {
          for (int i = 0; i < questions; i++)
            never += s->nextUpdateDelay() == -1;
        });
        check(never == questions, "the gate asked for a draw with nothing changed");
        return us(ms) / questions;
      },
      reference, warmup);
    snprintf(what, sizeof(what), "%d objects, (c) redraw gate with nothing changed, per question", count);
    goals.ratioWithRuns(what, "gate", "full pass", gate, 100, "us");

    // (d) and (e): the leaf's text, the update alone, in milliseconds against a ceiling.
    struct LeafCase
    {
      const char *what;
      bool sameSize;
      double goalMs;
    };
    const LeafCase leaf_cases[] = {{"(d) a leaf's text, its size kept", true, 0.05},
      {"(e) a leaf's text, its size changed", false, 0.3}};
    for (const LeafCase &lc : leaf_cases)
    {
      // Start from the first text of the pair, laid out.
      if (lc.sameSize)
      {
        t.flip = true;
        t.changeTextSameSize();
      }
      s->recalcChanged();
      s->render();
      renderer.clear();
      const int leaf_changes = bench::full_or(50, 2);
      bool sizes_as_asked = true, bounded = true;
      bench::Pair leaf = bench::compare_self_timed(
        rounds, bench::Order::ALTERNATE,
        [&] {
          double ms = 0;
          for (int i = 0; i < leaf_changes; i++)
          {
            const int w = t.changing->re ? t.changing->re->w : -1;
            const uint32_t limited = s->boundedLayouts;
            ms += bench::time_ms([&] {
              if (lc.sameSize)
                t.changeTextSameSize();
              else
                t.changeText();
              s->recalcChanged();
            });
            sizes_as_asked &= lc.sameSize == (t.changing->re && t.changing->re->w == w);
            bounded &= s->boundedLayouts == limited + 1;
            s->render();
            renderer.clear();
          }
          return ms / leaf_changes;
        },
        [&] { return full_pass_us(t, renderer) / 1000.0; }, warmup);
      check(sizes_as_asked, lc.sameSize ? "the leaf kept its size" : "the leaf's size changed");
      check(bounded, "the leaf's update stayed within what it moved");
      snprintf(what, sizeof(what), "%d objects, %s, update", count, lc.what);
      goals.ratioWithRuns(what, "update", "full pass", leaf, 0, "ms");
      goals.atMost(what, leaf.a_ms, " ms", lc.goalMs);
    }
  }
}
} // namespace

int main()
{
  vxgui_test::RecordingRenderer renderer;
  register_prop_names();
  register_event_names();
  register_std_gui_factory();
  register_std_behaviours();
  set_gui_msec_clock(bench_clock);
  bench::Goals goals;
  bench_changes(goals, renderer);
  goals.summary();
  return failed ? 1 : 0;
}
