// Layout, coordinate expressions and hit testing of the GUI scene, at 1,000 and 10,000 objects:
// - a full layout of a tree of nested flows, tables, springs and expressions from a cold
//   calculator (goal: one frame, 16.7 ms, at 10,000 objects), and the whole recalculation after
//   one leaf changed (goal: under 2 ms), with the scene's changed flag raised by hand (a whole-
//   tree update) and beside it through the leaf's setter and the scene's own update;
// - evaluating cached coordinates against a straightforward recursive-descent evaluator of the
//   same texts written here, for one object (goal: 10x) and for the objects in turn, and
//   compiling new texts against that evaluator's parse of them (goal: 1x), 2,000 and 20,000, for
//   a mix of the commonest forms and for one of ancestors and sides;
// - childAt over the drawn tree (goal: under 50 us a query at 10,000 objects), and over the
//   same tree relaid out and not drawn again, when every object is asked.
// The objects' elements follow the base element's size rule (sizes, margins and paddings from
// the expressions, the stretch size, the minimum) and answer the table element's queries; the
// tree is drawn on offscreen video.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <benchCompare.h>
#include <vxTestVideo.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;

namespace
{
volatile double sink;

int round_coord(float v) { return int(floorf(v + 0.5f)); }

int eval_prop(Object *o, int id, float *out, int max)
{
  const char *t = o->finalProps().getStr(id);
  return t ? o->scene->calc->evalText(t, o, out, max) : 0;
}

void read_sides(Object *o, int main_id, int16_t out[4])
{
  float side[4] = {0, 0, 0, 0}, v[4];
  switch (eval_prop(o, main_id, v, 4))
  {
    case 1: side[0] = side[1] = side[2] = side[3] = v[0]; break;
    case 2:
      side[0] = side[2] = v[0];
      side[1] = side[3] = v[1];
      break;
    case 4: memcpy(side, v, sizeof(side)); break;
    default: break;
  }
  for (int i = 0; i < 4; i++)
    if (eval_prop(o, main_id + 1 + i, v, 1))
      side[i] = v[0];
  for (int i = 0; i < 4; i++)
    out[i] = int16_t(round_coord(side[i]));
}

// The element every object gets: sizes from the expressions as the base element takes them.
class BenchElem : public IRenderElem
{
public:
  bool calcSize(Object *o) override
  {
    read_sides(o, PROP_MARGIN, margin);
    read_sides(o, PROP_PADDING, padding);
    float v[2];
    int size[2];
    for (int a = 0; a < 2; a++)
      size[a] = eval_prop(o, a ? PROP_HEIGHT : PROP_WIDTH, v, 1) ? round_coord(v[0]) : 0;
    w = size[0];
    h = size[1];
    flags &= ~uint32_t(RE_WIDTH_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_FIXED | RE_HEIGHT_AUTO);
    flags |= w > 0 ? RE_WIDTH_FIXED : RE_WIDTH_AUTO;
    flags |= h > 0 ? RE_HEIGHT_FIXED : RE_HEIGHT_AUTO;
    if (flags & (RE_WIDTH_AUTO | RE_HEIGHT_AUTO))
    {
      IPoint2i s = o->stretchSize();
      if ((flags & RE_WIDTH_AUTO) && s.x)
      {
        w = s.x;
        flags &= ~uint32_t(RE_WIDTH_AUTO);
      }
      if ((flags & RE_HEIGHT_AUTO) && s.y)
      {
        h = s.y;
        flags &= ~uint32_t(RE_HEIGHT_AUTO);
      }
    }
    if (!(flags & RE_WIDTH_AUTO) && eval_prop(o, PROP_MIN_WIDTH, v, 1) && w < round_coord(v[0]))
      w = round_coord(v[0]);
    return false;
  }
  // The table element's spans and boundary queries.
  bool elemCommand(int id, void *in, void *out) override
  {
    if (id == TABLE_SET_COLUMNS || id == TABLE_SET_ROWS)
    {
      const TableSpanList &l = *static_cast<const TableSpanList *>(in);
      std::vector<TableSpan> &dst = id == TABLE_SET_COLUMNS ? cols : rows;
      dst.assign(l.spans, l.spans + l.count);
      int end = 0;
      for (size_t i = 0; i < dst.size(); i++)
        dst[i].size = end = end + (i ? dst[i - 1].spacing : 0) + l.spans[i].size;
      return true;
    }
    if (id < TABLE_COLUMN_BOUNDARY || id > TABLE_ROW_SPACING_AFTER)
      return false;
    const std::vector<TableSpan> &s = id < TABLE_ROW_BOUNDARY ? cols : rows;
    int i = *static_cast<int *>(in), q = (id - TABLE_COLUMN_BOUNDARY) % 3;
    if (i < 0 || i >= int(s.size()))
      return false;
    bool last = i + 1 == int(s.size());
    *static_cast<int *>(out) = q == 0   ? s[i].size + (last ? 0 : s[i].spacing / 2)
                               : q == 1 ? (i ? s[i - 1].spacing / 2 : 0)
                               : last   ? 0
                                        : s[i].spacing;
    return true;
  }
  std::vector<TableSpan> cols, rows;
};

class BenchFactory : public IRenderElemFactory
{
public:
  void registerTypes() override { rootType = add_rend_elem_type_name("root"); }
  IRenderElem *createElem(int type) override
  {
    if (type != rootType)
      return nullptr;
    IRenderElem *e = new BenchElem;
    e->addRef();
    return e;
  }
  int rootType = -1;
};

Object *add(ObjScene &s, Object *parent, const char *tag, std::initializer_list<std::pair<const char *, const char *>> props)
{
  Object *o = s.createObject(parent);
  o->setProp(PROP_TAG, tag);
  for (const auto &p : props)
    o->setPropText(add_name_id(p.first), p.second);
  s.insertChild(parent, o, -1);
  return o;
}

// A tree of panels in a vertical flow; each holds five flows of twenty items (fixed sizes,
// springs, parent-relative expressions, margins, centred lines) and five tables of 4 x 4 cells.
struct LayoutTree
{
  ObjScene scene{nullptr, 4 << 20};
  std::vector<Object *> leaves;
  int count = 1;

  explicit LayoutTree(int objects)
  {
    scene.rootW = 1920;
    scene.rootH = 1080;
    scene.resetRoot();
    Object *root = scene.root;
    root->setProp(PROP_FLOW, "vertical");
    const char *item_widths[] = {"40", "fw", "2fw", "(pw-20)/10", "50%fw", "ph+5", "sw/64"};
    const int per_panel = 211;
    for (int p = 0; count + per_panel <= objects; p++)
    {
      Object *panel = add(scene, root, "panel", {{"flow", "vertical"}, {"padding", "4"}, {"width", "pw-8"}});
      count++;
      for (int g = 0; g < 5; g++)
      {
        Object *line = add(scene, panel, "line", {{"width", "pw"}, {"height", "30"}, {"flow-align", "center"}});
        count++;
        for (int i = 0; i < 20; i++)
        {
          Object *it = add(scene, line, "item",
            {{"width", item_widths[(i + g) % 7]}, {"height", i % 3 ? "20" : "ph-10"}, {"margin", i % 2 ? "2" : "1,3"}});
          if (i == 9)
            it->lineN = 0;
          leaves.push_back(it);
          count++;
        }
        Object *table = add(scene, panel, "table", {{"cellspacing", "2"}, {"cellpadding", "1"}});
        count++;
        for (int r = 0; r < 4; r++)
        {
          Object *row = add(scene, table, "tr", {});
          count++;
          for (int c = 0; c < 4; c++)
          {
            leaves.push_back(add(scene, row, "td", {{"width", c == 3 ? "60" : "30+10"}, {"height", "12"}}));
            count++;
          }
        }
      }
    }
    scene.applyRootProps(true);
    scene.recalcRoot();
  }
};

void bench_layout(bench::Goals &goals, int objects)
{
  LayoutTree tree(objects);
  char what[200];
  std::vector<double> cold;
  for (int i = 0; i < bench::rounds(15); i++)
  {
    // Every compiled coordinate is forgotten first.
    tree.scene.calc->onRootSizeChanged();
    cold.push_back(bench::time_ms([&] { tree.scene.recalcRoot(); }));
  }
  snprintf(what, sizeof(what), "a full layout of %d objects from a cold calculator", tree.count);
  goals.atMost(what, cold, " ms", objects == 10000 ? 16.7 : 0);

  std::vector<double> warm;
  for (int i = 0; i < bench::rounds(15); i++)
    warm.push_back(bench::time_ms([&] { tree.scene.recalcRoot(); }));
  snprintf(what, sizeof(what), "  the same with the coordinates cached");
  goals.atMost(what, warm, " ms", 0);

  std::vector<double> leaf;
  char width[16];
  for (int i = 0; i < bench::rounds(15); i++)
  {
    Object *o = tree.leaves[size_t(i * 7919) % tree.leaves.size()];
    snprintf(width, sizeof(width), "%d", 20 + i);
    o->setProp(PROP_WIDTH, width);
    o->markForApply();
    tree.scene.flags |= SF_CHANGED;
    leaf.push_back(bench::time_ms([&] { tree.scene.recalcChanged(); }));
  }
  snprintf(what, sizeof(what), "the recalculation of %d objects after one leaf changed", tree.count);
  goals.atMost(what, leaf, " ms", objects == 10000 ? 2.0 : 0);

  // The figure above raises the scene's changed flag, which asks for the whole tree; a leaf's
  // change reaches the scene through the object's setter, which marks that leaf alone. The
  // same changes that way, and whether each update stayed within what the change moves.
  std::vector<double> marked;
  int whole = 0;
  for (int i = 0; i < bench::rounds(15); i++)
  {
    Object *o = tree.leaves[size_t(i * 7919) % tree.leaves.size()];
    snprintf(width, sizeof(width), "%d", 40 + i);
    o->setProp(PROP_WIDTH, width);
    const uint32_t bounded = tree.scene.boundedLayouts;
    marked.push_back(bench::time_ms([&] { tree.scene.recalcChanged(); }));
    whole += tree.scene.boundedLayouts == bounded;
  }
  snprintf(what, sizeof(what), "  the same through the leaf's setter, the scene's own update (%d of %d whole-tree)", whole,
    bench::rounds(15));
  goals.atMost(what, marked, " ms", objects == 10000 ? 2.0 : 0);
}

// The reference: evaluates an expression text for an object as it reads it, by recursive
// descent (sums of products, parentheses, a leading minus, "%" as a hundredth, and the names
// the texts below use). Each evaluator below reads its own names (Self::name).
template <typename Self>
struct Descent
{
  const char *p;
  const Object *obj;
  int rootW, rootH;

  void blanks()
  {
    while (*p == ' ')
      p++;
  }
  bool word(const char *w)
  {
    size_t n = strlen(w);
    if (strncmp(p, w, n))
      return false;
    p += n;
    return true;
  }
  float primary()
  {
    blanks();
    if (*p == '(')
    {
      p++;
      float v = sum();
      blanks();
      if (*p == ')')
        p++;
      return v;
    }
    if (*p == '-')
    {
      p++;
      return -primary();
    }
    if ((*p >= '0' && *p <= '9') || *p == '.')
    {
      char *end;
      float v = strtof(p, &end);
      p = end;
      return v;
    }
    return static_cast<Self *>(this)->name();
  }
  float product()
  {
    float v = primary();
    for (;;)
    {
      blanks();
      if (*p == '*')
        p++, v *= primary();
      else if (*p == '/')
      {
        p++;
        float d = primary();
        v = d != 0 ? v / d : v;
      }
      else if (*p == '%')
        p++, v *= 0.01f;
      else if (*p && *p != '+' && *p != '-' && *p != ')' && *p != ',')
        v *= primary();
      else
        return v;
    }
  }
  float sum()
  {
    float v = product();
    for (;;)
    {
      blanks();
      if (*p == '+')
        p++, v += product();
      else if (*p == '-')
        p++, v -= product();
      else
        return v;
    }
  }
  static float eval(const char *text, const Object *o, int rw, int rh)
  {
    Self d{{text, o, rw, rh}};
    return d.sum();
  }
};

// The names of the texts below.
struct DescentEval : Descent<DescentEval>
{
  static float parent_size(const Object *o, int axis)
  {
    const Object *par = o->parent;
    if (!par || !par->re)
      return 0;
    const IRenderElem &pe = *par->re;
    float v = float((axis ? pe.h : pe.w) - pe.padding[axis] - pe.padding[axis + 2]);
    if (o->re)
      v -= float(o->re->margin[axis] + o->re->margin[axis + 2]);
    return v;
  }
  float name()
  {
    const IRenderElem *e = obj->re;
    const IRenderElem *pe = obj->parent ? obj->parent->re : nullptr;
    if (word("px"))
      return 1;
    if (word("pw"))
      return parent_size(obj, 0);
    if (word("ph"))
      return parent_size(obj, 1);
    if (word("sw"))
      return float(rootW);
    if (word("sh"))
      return float(rootH);
    if (word("p.w"))
      return parent_size(obj, 0);
    if (word("p.pos.x"))
      return pe ? float(pe->x) : 0;
    if (word("margin.left"))
      return e ? float(e->margin[0]) : 0;
    if (word("w"))
      return e ? float(e->w) : 0;
    if (word("h"))
      return e ? float(e->h) : 0;
    return 0;
  }
};

// The reference for texts of ancestors and sides: the names above, and also "p." or "parent."
// once for every level up and then a size, a position or a side, and the object's own
// "margin." and "padding." sides.
struct ChainDescentEval : Descent<ChainDescentEval>
{
  // "margin." or "padding." and a side of e: left, top, right, bottom, x or y.
  float side(const IRenderElem &e)
  {
    const int16_t *v = word("margin.") ? e.margin : word("padding.") ? e.padding : nullptr;
    if (!v)
      return 0;
    if (word("left"))
      return v[0];
    if (word("top"))
      return v[1];
    if (word("right"))
      return v[2];
    if (word("bottom"))
      return v[3];
    if (word("x"))
      return float(v[0] + v[2]);
    if (word("y"))
      return float(v[1] + v[3]);
    return 0;
  }
  // The parent's size alone is what it gives its children, as "pw" and "ph" are.
  float ancestor()
  {
    const Object *a = obj;
    int levels = 0;
    for (; word("p.") || word("parent."); levels++)
      a = a ? a->parent : nullptr;
    const IRenderElem *e = a ? a->re : nullptr;
    if (word("width") || word("w"))
      return levels == 1 ? DescentEval::parent_size(obj, 0) : e ? float(e->w) : 0;
    if (word("height") || word("h"))
      return levels == 1 ? DescentEval::parent_size(obj, 1) : e ? float(e->h) : 0;
    if (word("pos.x"))
      return e ? float(e->x) : 0;
    if (word("pos.y"))
      return e ? float(e->y) : 0;
    return e ? side(*e) : 0;
  }
  float name()
  {
    const IRenderElem *e = obj->re;
    if (word("px"))
      return 1;
    if (word("pw"))
      return DescentEval::parent_size(obj, 0);
    if (word("ph"))
      return DescentEval::parent_size(obj, 1);
    if (word("sw"))
      return float(rootW);
    if (word("sh"))
      return float(rootH);
    if (*p == 'p' && (p[1] == '.' || !strncmp(p, "parent.", 7)))
      return ancestor();
    if (!strncmp(p, "margin.", 7) || !strncmp(p, "padding.", 8))
      return e ? side(*e) : 0;
    if (word("w"))
      return e ? float(e->w) : 0;
    if (word("h"))
      return e ? float(e->h) : 0;
    return 0;
  }
};

const char *const sample_texts[] = {"pw-20", "(pw-w)/2", "50%pw", "sw/2", "(sh-h)/2", "p.w-10", "2*pw/3", "pw/3-4", "w/2",
  "margin.left+pw", "ph-30", "100", "10px", "(pw-20)/10+2", "sw/64", "p.pos.x+w"};

void bench_expressions(bench::Goals &goals, int objects)
{
  LayoutTree tree(objects);
  ObjScene &s = tree.scene;
  std::vector<const char *> texts;
  for (const char *t : sample_texts)
    texts.push_back(s.strTable->addString(t));
  Object *o = tree.leaves[tree.leaves.size() / 2];
  int rw = s.calc->rootWidth, rh = s.calc->rootHeight;
  int mismatches = 0;
  for (const char *t : texts)
  {
    float v = 0;
    s.calc->evalText(t, o, &v, 1);
    if (fabsf(v - DescentEval::eval(t, o, rw, rh)) > 0.01f)
    {
      printf("  (mismatch on \"%s\": %g against %g)\n", t, v, DescentEval::eval(t, o, rw, rh));
      mismatches++;
    }
  }
  // The texts evaluated for one object, then for the leaves in turn as a layout pass asks
  // them (there both sides mostly wait for the objects' memory).
  const int evaluations = bench::full_or(200000, 20000);
  std::vector<Object *> ctx;
  for (int i = 0; i < evaluations / int(texts.size()) + 1; i++)
    ctx.push_back(tree.leaves[size_t(i * 131) % tree.leaves.size()]);
  char what[200];
  static_assert(std::size(sample_texts) == 16, "the loops pick texts by the low four bits");
  for (int spread = 0; spread < 2; spread++)
  {
    auto object_of = [&](int i) { return spread ? ctx[size_t(i) >> 4] : o; };
    auto ours = [&] {
      double sum = 0;
      for (int i = 0; i < evaluations; i++)
      {
        float v = 0;
        s.calc->evalText(texts[size_t(i) & 15], object_of(i), &v, 1);
        sum += v;
      }
      sink = sum;
    };
    auto theirs = [&] {
      double sum = 0;
      for (int i = 0; i < evaluations; i++)
        sum += DescentEval::eval(texts[size_t(i) & 15], object_of(i), rw, rh);
      sink = sum;
    };
    bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, theirs, 2);
    if (!spread)
      snprintf(what, sizeof(what), "%d evaluations of cached coordinates vs a recursive-descent evaluator, one object",
        evaluations);
    else
      snprintf(what, sizeof(what), "  the same for the leaves of %d objects in turn", tree.count);
    goals.ratioWithRuns(what, "cached", "descent", p, !spread && objects == 10000 ? 10.0 : 0);
  }

  if (mismatches)
    printf("  (%d texts gave different values)\n", mismatches);
}

// Compiling texts the calculator has not seen (after a root resize, when every text is new),
// against the evaluator reading them once.
void bench_compiling(bench::Goals &goals, int objects)
{
  LayoutTree tree(objects);
  ObjScene &s = tree.scene;
  Object *o = tree.leaves[tree.leaves.size() / 2];
  int rw = s.calc->rootWidth, rh = s.calc->rootHeight;
  char what[200];
  const char *const mixes[][6] = {
    {"pw-%d", "(pw-w)/2+%d", "%d%%ph", "sw/2-%d", "p.w/3+margin.left+%d", "(sh-h)/2+%d"},
    {"p.p.w-%d", "parent.height/2+%d", "margin.left+padding.right+%d", "p.padding.x+w+%d", "(p.p.h-h)/2+p.pos.y+%d",
      "pw-margin.x-%d"},
  };
  for (int mix = 0; mix < 2; mix++)
  {
    for (int fresh : bench::sizes({2000, 20000}))
    {
      std::vector<const char *> new_texts;
      char buf[64];
      for (int i = 0; i < fresh; i++)
      {
        snprintf(buf, sizeof(buf), mixes[mix][i % 6], i + fresh);
        new_texts.push_back(s.strTable->addString(buf));
      }
      Calculator calc(&s);
      calc.rootWidth = rw;
      calc.rootHeight = rh;
      auto compile = [&] {
        calc.onRootSizeChanged();
        return bench::time_ms([&] {
          long ids = 0;
          for (const char *t : new_texts)
            ids += calc.getCoord(t).ids[0];
          sink = double(ids);
        });
      };
      auto parse_by = [&](auto evaluator) {
        return bench::time_ms([&] {
          double sum = 0;
          for (const char *t : new_texts)
            sum += decltype(evaluator)::eval(t, o, rw, rh);
          sink = sum;
        });
      };
      auto parse = [&] { return mix ? parse_by(ChainDescentEval{}) : parse_by(DescentEval{}); };
      bench::Pair p = bench::compare_self_timed(9, bench::Order::ALTERNATE, compile, parse, 1);
      snprintf(what, sizeof(what), "compiling %d new texts%s vs the evaluator's parse of them", fresh,
        mix ? " of ancestors and sides" : "");
      goals.ratioWithRuns(what, "compile", "descent", p, objects == 10000 ? 1.0 : 0);
      if (!mix)
        continue;
      // Both sides read the texts alike: the values for one object agree.
      int mismatches = 0;
      for (int i = 0; i < 6; i++)
      {
        float v = 0;
        calc.evalText(new_texts[size_t(i)], o, &v, 1);
        if (fabsf(v - ChainDescentEval::eval(new_texts[size_t(i)], o, rw, rh)) > 0.01f)
          mismatches++;
      }
      if (mismatches)
        printf("  (%d of the 6 forms gave different values)\n", mismatches);
    }
  }
}

void bench_child_at(bench::Goals &goals, int objects)
{
  LayoutTree tree(objects);
  Object *root = tree.scene.root;
  IPoint2i size = tree.scene.getRootSize();
  // The tree is taller than the root: the points cover what the panels take.
  int bottom = 0;
  for (Object *c : root->children)
    if (c->re && c->re->y + c->re->h > bottom)
      bottom = c->re->y + c->re->h;
  std::vector<double> frame;
  for (int r = 0; r < bench::rounds(5); r++)
    frame.push_back(bench::time_ms([&] {
      StdGuiRender::reset_render_state();
      StdGuiRender::start_render();
      tree.scene.render();
      StdGuiRender::end_render();
    }));
  char what[200];
  snprintf(what, sizeof(what), "drawing the %d objects (elements that draw nothing)", tree.count);
  goals.atMost(what, frame, " ms", 0);
  const int queries = 2000;
  std::vector<IPoint2i> points;
  for (int i = 0; i < queries; i++)
    points.push_back({int((i * 7919L) % size.x), int((i * 104729L) % (bottom > 0 ? bottom : 1))});
  (void)size;
  long hits = 0;
  std::vector<double> runs;
  for (int r = 0; r < bench::rounds(9); r++)
    runs.push_back(bench::time_ms([&] {
      hits = 0;
      for (const IPoint2i &pt : points)
        hits += root->childAt(pt.x, pt.y) != nullptr;
    }) * 1000.0 / queries);
  snprintf(what, sizeof(what), "childAt over %d drawn objects, points over the tree (%ld of %d hit)", tree.count, hits,
    queries);
  goals.atMost(what, runs, " us", objects == 10000 ? 50 : 0);
  std::vector<double> miss;
  for (int r = 0; r < bench::rounds(9); r++)
    miss.push_back(bench::time_ms([&] {
      for (int i = 0; i < 1000; i++)
        sink = double(root->childAt(-5, -5) != nullptr);
    }));
  snprintf(what, sizeof(what), "  a point outside the tree");
  goals.atMost(what, miss, " us", objects == 10000 ? 50 : 0);

  // After a relayout and before the next draw every object is asked.
  tree.scene.recalcRoot();
  std::vector<double> undrawn;
  for (int r = 0; r < bench::rounds(5); r++)
    undrawn.push_back(bench::time_ms([&] {
      for (const IPoint2i &pt : points)
        sink = double(root->childAt(pt.x, pt.y) != nullptr);
    }) * 1000.0 / queries);
  snprintf(what, sizeof(what), "  the same points before the relaid-out tree is drawn again");
  goals.atMost(what, undrawn, " us", 0);
}
} // namespace

// An argument ("layout", "eval", "compile" or "hit") runs that part alone.
int main(int argc, char **argv)
{
  const std::string only = argc > 1 ? argv[1] : "";
  // Hit tests describe the last drawn frame: the tree is drawn, offscreen.
  if (!vxtest::start_test_video("video{resolution:t=\"1920 x 1080\"; vsync:b=no}", "gui layout bench"))
  {
    fprintf(stderr, "video: %s\n", d3d::get_last_error());
    return 1;
  }
  init_managed_textures();
  if (!StdGuiRender::install_gui_driver_materials())
    return 1;
  StdGuiRender::init_render();
  register_prop_names();
  static BenchFactory factory;
  add_create_gui_factory(&factory);
  bench::Goals goals;
  const struct
  {
    const char *name;
    void (*run)(bench::Goals &, int);
  } parts[] = {{"layout", bench_layout}, {"eval", bench_expressions}, {"compile", bench_compiling}, {"hit", bench_child_at}};
  for (const auto &part : parts)
    if (only.empty() || only == part.name)
      for (int objects : bench::sizes({1000, 10000}))
        part.run(goals, objects);
  goals.summary();
  StdGuiRender::term_render();
  StdGuiRender::release_gui_driver_materials();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
