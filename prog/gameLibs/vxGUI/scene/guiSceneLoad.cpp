// Scene files: the context's style sheet settings, the scene load with its style sources in
// their order, the object tree from a data block with its layout blocks, and more content
// loaded into an object that is already in the scene.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiPropTable.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneFiles.h>
#include "internal/guiBlkRead.h"

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_direct.h>
#include <util/vx_fileName.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

namespace vxgui
{
namespace
{
// Scene blocks nested deeper than this are skipped (the text reader stops earlier).
constexpr int MAX_SCENE_DEPTH = 256;

void set_setting(std::string &setting, const char *text) { setting = text ? text : ""; }
const char *setting_text(const std::string &setting) { return setting.empty() ? nullptr : setting.c_str(); }
html_text_to_blk_t html_from_text = nullptr;
html_file_to_blk_t html_from_file = nullptr;

const char *const html_missing = "can't load scene. use vxgui::set_supporting_html() before!\n\n";

bool ends_with_nocase(const char *s, const char *suffix)
{
  size_t n = strlen(s), k = strlen(suffix);
  return n >= k && str_icmp(s + n - k, suffix) == 0;
}

std::string join_prefix(const char *prefix, const char *path)
{
  if (!prefix || !*prefix)
    return path;
  std::string s = prefix;
  if (s.back() != '/' && s.back() != '\\')
    s += '/';
  return s + path;
}

std::string folder_of(const char *path)
{
  const char *slash = nullptr;
  for (const char *p = path; *p; p++)
    if (*p == '/' || *p == '\\')
      slash = p;
  return slash ? std::string(path, slash + 1) : std::string();
}

// "10", " -2.5 ": a plain number needs no calculator (and gives what it would).
bool plain_number(const char *s, float &out)
{
  while (*s == ' ' || *s == '\t')
    s++;
  const char *p = s;
  if (*p == '-' || *p == '+')
    p++;
  if (*p < '0' || *p > '9')
    return false;
  while (*p >= '0' && *p <= '9')
    p++;
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9'; p++)
    {}
  const char *end = p;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p)
    return false;
  out = strtof(std::string(s, end).c_str(), nullptr);
  return true;
}

int16_t clamp16(float v)
{
  float r = floorf(v + 0.5f);
  return int16_t(r < -32767.f ? -32767.f : r > 32767.f ? 32767.f : r);
}

// The "size" of a layout block: a coordinate expression without an object; 0 when it does not
// compile.
int16_t layout_size(ObjScene &scene, const DataBlock &blk)
{
  const char *text = blk.getStr("size", "5");
  float v = 0;
  if (plain_number(text, v))
    return clamp16(v);
  ObjScene::Entry lock(scene);
  StrTable *t = scene.strTable;
  if (uint64_t(t->capacity()) < t->usedSize() + strlen(text) + 1)
    t->reserve(int(strlen(text)) + 1);
  const char *interned = scene.strTable->addString(text);
  if (!interned)
    return 0;
  const CalcCoord *c = scene.calc->coord(scene.calc->getCoord(interned).ids[0]);
  return c ? clamp16(c->eval(nullptr)) : int16_t(0);
}

struct TreeBuild
{
  ObjScene &scene;
  int newlineId, newcolumnId, nbspId, tableId;
  const BlkSourceMap *places;
  // Property ids by the blocks' name ids (one name map serves the whole tree).
  Tab<int> propIds;
  int depth = 0;
  bool deepReported = false;
  // The depth of the object the blocks are read into: the tree as a whole stays within
  // MAX_TREE_DEPTH.
  int baseDepth = 0;
  bool treeDeepReported = false;
  // Resolves the style sheet constants of each object as it is finished, while its lists are
  // at hand, for a load that holds the scene's lock all along (no sheet can come in between):
  // the load then needs no walk of the whole tree for them.
  bool resolveConsts = false;
  ObjScene::ConstRefMemo constMemo;

  int propId(const DataBlock &blk, int name_id)
  {
    if (name_id < 0)
      return -1;
    if (name_id >= propIds.size())
    {
      int64_t old = propIds.size();
      propIds.resize(name_id + 1);
      for (int64_t i = old; i < propIds.size(); i++)
        propIds[i] = -1;
    }
    if (propIds[name_id] < 0)
      propIds[name_id] = add_name_id(blk.getName(name_id));
    return propIds[name_id];
  }

  // The name half of the property check by the blocks' name ids: a skin repeats few names.
  std::vector<PropNameCheck> nameChecks;
  std::vector<bool> nameChecked;
  // The scene's file index by the map's, as every parameter names one of few files.
  std::vector<int> sceneFiles;
  // The blocks are built in the order they were read.
  BlkSourceMap::Cursor placeCursor;

  PropNameCheck nameCheck(const DataBlock &blk, int i)
  {
    int name_id = blk.getParamNameId(i);
    if (name_id < 0)
      return check_prop_name(blk.getParamName(i));
    if (size_t(name_id) >= nameChecks.size())
    {
      nameChecks.resize(size_t(name_id) + 1);
      nameChecked.resize(size_t(name_id) + 1);
    }
    if (!nameChecked[size_t(name_id)])
    {
      nameChecks[size_t(name_id)] = check_prop_name(blk.getParamName(i));
      nameChecked[size_t(name_id)] = true;
    }
    return nameChecks[size_t(name_id)];
  }

  SourcePlace placeOf(const BlkSourceMap::Place *p, const SourcePlace &fallback)
  {
    if (!p)
      return fallback;
    if (p->file >= 0 && size_t(p->file) < sceneFiles.size() && sceneFiles[size_t(p->file)] >= 0)
      return SourcePlace{sceneFiles[size_t(p->file)], p->line, p->column};
    const char *file = places->fileName(p->file);
    // A text loaded without a name is shown as one.
    int index = scene.addSourceFile(file && *file ? file : "<text>");
    if (p->file >= 0)
    {
      if (size_t(p->file) >= sceneFiles.size())
        sceneFiles.resize(size_t(p->file) + 1, -1);
      sceneFiles[size_t(p->file)] = index;
    }
    return SourcePlace{index, p->line, p->column};
  }

  // Each object is made and filled in one stretch under the scene lock and finished in another,
  // the lock released in between and between objects, so a detached job and the owner's frame
  // take turns.
  void build(Object *obj, const DataBlock &blk, const char *tag)
  {
    {
      ObjScene::Entry lock(scene);
      fill(obj, blk, tag);
    }
    int16_t line = -1, col = -1;
    buildChildren(obj, blk, line, col);
    ObjScene::Entry lock(scene);
    finish(obj, line, col);
  }

  // The tag, the place and the properties of the object (under the lock).
  void fill(Object *obj, const DataBlock &blk, const char *tag)
  {
    StrTable::LockHeld held(*scene.strTable);
    // The tag and each parameter at most: one block for the list instead of its growth steps.
    Tab<StProps::Prop> &own = ObjectLists::ownOf(obj).props;
    own.reserve(own.size() + blk.paramCount() + 1);
    // A child a block at most: the child list too is made once, not grown child by child.
    if (blk.blockCount() > 0)
      obj->children.reserve(obj->children.size() + blk.blockCount());
    ObjectLists::ownOf(obj).setStr(PROP_TAG, tag);
    if (places)
      if (const BlkSourceMap::Place *p = places->blockPlace(&blk, placeCursor))
        obj->source = placeOf(p, obj->source);
    int placeCount = 0;
    const BlkSourceMap::Place *paramPlaces = places ? places->paramPlaces(&blk, placeCount, placeCursor) : nullptr;
    for (int i = 0; i < blk.paramCount(); i++)
    {
      const BlkSourceMap::Place *p = i < placeCount && paramPlaces[i].file >= 0 ? &paramPlaces[i] : nullptr;
      const SourcePlace at = placeOf(p, obj->source);
      if (blk.getParamType(i) != DataBlock::TYPE_STRING)
      {
        scene.reportAt(at, REPORT_ERROR, "not supported parametr type ('%s')", blk.getParamName(i));
        continue;
      }
      if (scene.errorHandler && !property_is_sound(nameCheck(blk, i), blk.getStrAt(i), &scene))
        scene.reportAt(at, REPORT_WARNING, "%s", check_property(blk.getParamName(i), blk.getStrAt(i), &scene));
      int id = propId(blk, blk.getParamNameId(i));
      if (id >= 0)
        ObjectLists::ownOf(obj).setPropText(id, blk.getStrAt(i));
    }
  }

  // The line and column breaks still pending, the inline style and the constants (under the lock).
  void finish(Object *obj, int16_t line, int16_t col)
  {
    obj->pendingLineN = line;
    obj->pendingColN = col;
    obj->applyStyleProp();
    if (resolveConsts)
      scene.resolveConstRefsOf(obj, constMemo);
  }

  // The children of the blocks of blk, each built whole; line and col end as the breaks after
  // the last child.
  void buildChildren(Object *obj, const DataBlock &blk, int16_t &line, int16_t &col)
  {
    int space = 0;
    for (int i = 0; i < blk.blockCount(); i++)
    {
      const DataBlock *b = blk.getBlock(i);
      int nid = b->getBlockNameId();
      if (nid >= 0 && nid == newlineId)
      {
        // A second line break before the next child adds the default step.
        line = line == -1 ? layout_size(scene, *b) : clamp16(float(line) + 5.f);
        continue;
      }
      if (nid >= 0 && nid == newcolumnId)
      {
        col = layout_size(scene, *b);
        continue;
      }
      if (nid >= 0 && nid == nbspId)
      {
        space = clamp16(float(space) + float(layout_size(scene, *b)));
        continue;
      }
      if (baseDepth + depth + 1 > MAX_TREE_DEPTH)
      {
        if (!treeDeepReported)
        {
          char where[128];
          ObjScene::describeObject(obj, where, sizeof(where));
          scene.reportError(REPORT_ERROR, "object tree deeper than %d levels: block '%s' below %s skipped", MAX_TREE_DEPTH,
            b->getBlockName(), where);
        }
        treeDeepReported = true;
        continue;
      }
      if (depth >= MAX_SCENE_DEPTH)
      {
        if (!deepReported)
          scene.reportError(REPORT_ERROR, "scene blocks nested deeper than %d are skipped: '%s'", MAX_SCENE_DEPTH,
            b->getBlockName());
        deepReported = true;
        continue;
      }
      Object *child;
      {
        ObjScene::Entry lock(scene);
        child = scene.createObject(obj, line, col);
        child->source = obj->source;
        child->source.line = child->source.column = 0;
        obj->children.push_back(child);
        fill(child, *b, b->getBlockName());
      }
      int16_t child_line = -1, child_col = -1;
      depth++;
      buildChildren(child, *b, child_line, child_col);
      depth--;
      {
        ObjScene::Entry lock(scene);
        finish(child, child_line, child_col);
        if (space != 0)
          ObjectLists::ownOf(child).setInt(PROP_INTERVAL, space);
        if (nid >= 0 && nid == tableId)
          child->dynProps.stateFlags |= OS_TABLE;
      }
      line = col = -1;
      space = 0;
    }
  }
};

// The build of blk's tree into obj, its special blocks named by blk's own name map.
TreeBuild tree_build_of(ObjScene &scene, Object *obj, const DataBlock &blk, const BlkSourceMap *places)
{
  TreeBuild tb{scene, blk.getNameId("_newline"), blk.getNameId("_newcolumn"), blk.getNameId("_nbsp"), blk.getNameId("table"),
    places, {}};
  tb.baseDepth = obj->depth();
  return tb;
}

// One include list of the load ("pre" or "post"); true when a sheet was read. A missing file
// is the program's own configuration: the fatal end, after every item was tried.
bool load_include_list(ObjScene &scene, const char *list, bool pre, const char *prefix, ObjScene::IFileNotify *notify)
{
  if (!list || !*list)
    return false;
  bool failed = false, read = false;
  std::string all = list;
  size_t start = 0;
  while (start <= all.size())
  {
    size_t semi = all.find(';', start);
    std::string item = all.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
    start = semi == std::string::npos ? all.size() + 1 : semi + 1;
    if (item.empty())
      continue;
    std::string joined = join_prefix(prefix, item.c_str());
    if (prefix && *prefix && file_exists(joined.c_str()))
      scene.loadCssFile(joined.c_str(), notify);
    else if (file_exists(item.c_str()))
      scene.loadCssFile(item.c_str(), notify);
    else
    {
      if (pre)
        logerr("failed to load pre-include-css: %s", item);
      else
        logerr("failed to load post-include-css: %s", item);
      failed = true;
      continue;
    }
    read = true;
  }
  if (failed)
  {
    if (pre)
      VX_FATAL("failed to load some of pre-include-css: %s", list);
    VX_FATAL("failed to load some of post-include-css: %s", list);
  }
  if (pre)
    logdbg("loaded pre-include-css: %s", list);
  else
    logdbg("loaded post-include-css: %s", list);
  return read;
}

class ForwardFileNotify : public DataBlock::IFileNotify
{
public:
  explicit ForwardFileNotify(ObjScene::IFileNotify *t) : target(t) {}
  void onFileLoaded(const char *fname) override
  {
    if (target && fname)
      target->onFileLoaded(fname);
  }
  ObjScene::IFileNotify *target;
};
} // namespace

void set_pre_include_css(const char *list) { set_setting(gui_context().preIncludeCss, list); }
void set_pre_include_css_str(const char *text) { set_setting(gui_context().preIncludeCssText, text); }
void set_post_include_css(const char *list) { set_setting(gui_context().postIncludeCss, list); }
void set_post_include_css_str(const char *text) { set_setting(gui_context().postIncludeCssText, text); }
const char *get_pre_include_css() { return setting_text(gui_context().preIncludeCss); }
const char *get_pre_include_css_str() { return setting_text(gui_context().preIncludeCssText); }
const char *get_post_include_css() { return setting_text(gui_context().postIncludeCss); }
const char *get_post_include_css_str() { return setting_text(gui_context().postIncludeCssText); }

void set_supporting_html(html_text_to_blk_t from_text, html_file_to_blk_t from_file)
{
  html_from_text = from_text;
  html_from_file = from_file;
}

bool ObjScene::loadScene(const DataBlock &blk, IFileNotify *notify, const char *prefix, const BlkSourceMap *places)
{
  Entry lock(*this);
  for (int64_t i = pendingAttach.size() - 1; i >= 0; i--)
  {
    reportAttach(pendingAttach, i);
    pendingAttach.erase(i);
  }
  resetRoot();

  // Copies: a sheet read below may change the settings it came from.
  const std::string pre_list = context->preIncludeCss, pre_text = context->preIncludeCssText;
  const std::string post_list = context->postIncludeCss, post_text = context->postIncludeCssText;
  bool css_read = load_include_list(*this, setting_text(pre_list), true, prefix, notify);
  if (!pre_text.empty())
  {
    loadCssText(pre_text.c_str(), notify);
    css_read = true;
  }
  if (const char *text = blk.getStr("cssText", nullptr))
  {
    loadCssText(text, notify);
    css_read = true;
  }
  int css_id = blk.getNameId("css");
  for (int i = 0; css_id >= 0 && i < blk.paramCount(); i++)
  {
    if (blk.getParamNameId(i) != css_id || blk.getParamType(i) != DataBlock::TYPE_STRING)
      continue;
    const char *path = blk.getStrAt(i);
    std::string joined = join_prefix(prefix, path);
    if (prefix && *prefix && file_exists(joined.c_str()))
      loadCssFile(joined.c_str(), notify);
    else if (file_exists(path))
      loadCssFile(path, notify);
    else
      continue;
    css_read = true;
  }
  css_read |= load_include_list(*this, setting_text(post_list), false, prefix, notify);
  if (!post_text.empty())
  {
    loadCssText(post_text.c_str(), notify);
    css_read = true;
  }

  if (places && !places->files().empty())
    root->source = SourcePlace{addSourceFile(places->files().front().c_str()), 0, 0};
  // The lock is held from here to the end: each object's constants are resolved as the build
  // finishes it, which leaves the same lists as a walk of the finished tree.
  // The build finishes the root too: its inline style and its constants.
  StrTable::LockHeld held(*strTable);
  TreeBuild tb = tree_build_of(*this, root, blk, places);
  tb.resolveConsts = true;
  tb.build(root, blk, "root");
  if (css_read)
    applyCssToTree();
  reportError(REPORT_NOTE, "scene load done\n\n");
  return true;
}

bool ObjScene::loadSceneFile(const char *path, IFileNotify *notify)
{
  if (!path)
    return false;
  DataBlock blk;
  BlkSourceMap places;
  if (ends_with_nocase(path, ".htm") || ends_with_nocase(path, ".html"))
  {
    if (!html_from_file)
    {
      reportError(REPORT_FATAL, html_missing);
      return false;
    }
    if (!html_from_file(path, blk))
    {
      reportError(REPORT_FATAL, "can't load scene file: '%s'", path);
      return false;
    }
  }
  else
  {
    if (!file_exists(path))
    {
      const SafeFmtArg arg(path);
      reportAtArgs(path, 0, 0, REPORT_FATAL, "can't load scene file: '%s'", &arg, 1);
      return false;
    }
    ForwardFileNotify forward(notify);
    DataBlock::ReadOptions opts = scene_read_options(DataBlock::allowUntypedParams);
    opts.fileNotify = &forward;
    opts.sourceObserver = &places;
    if (!blk.load(path, opts))
    {
      if (const BlkSourceMap::SyntaxError *e = places.syntaxError())
      {
        const SafeFmtArg args[] = {SafeFmtArg(path), SafeFmtArg(e->message.c_str())};
        reportAtArgs(e->file.empty() ? path : e->file.c_str(), e->line, e->column, REPORT_FATAL,
          "can't load scene file: '%s': %s", args, 2);
      }
      else
      {
        const SafeFmtArg arg(path);
        reportAtArgs(path, 0, 0, REPORT_FATAL, "can't load scene file: '%s'", &arg, 1);
      }
      return false;
    }
  }
  std::string folder = folder_of(path);
  return loadScene(blk, notify, folder.empty() ? nullptr : folder.c_str(), &places);
}

void ObjScene::buildObjectTree(Object *obj, const DataBlock &blk, const char *tag, int newline_id, int newcolumn_id,
  int nbsp_id, int table_id, const BlkSourceMap *places)
{
  if (!obj)
    return;
  TreeBuild tb{*this, newline_id, newcolumn_id, nbsp_id, table_id, places, {}};
  tb.baseDepth = obj->depth();
  tb.build(obj, blk, tag);
}

void ObjScene::buildObjectTreeFromBlk(Object *obj, const DataBlock &blk, const char *tag, const BlkSourceMap *places)
{
  if (obj)
    tree_build_of(*this, obj, blk, places).build(obj, blk, tag);
}

void ObjScene::loadSceneFromText(Object *obj, const char *text, const char *tag, bool replace_children, bool replace_props,
  bool keep_index, bool is_blk)
{
  if (!text || !obj)
    return;
  DataBlock blk;
  BlkSourceMap places;
  if (is_blk)
  {
    DataBlock::ReadOptions opts = scene_read_options(true);
    opts.sourceObserver = &places;
    if (!blk.loadFromText(text, int(strlen(text)), nullptr, opts))
    {
      const BlkSourceMap::SyntaxError *e = places.syntaxError();
      if (e && e->line > 0)
      {
        const SafeFmtArg arg(e->message.c_str());
        reportAtArgs(e->file.empty() ? "<text>" : e->file.c_str(), e->line, e->column, REPORT_FATAL,
          "can't load blk from text! %s", &arg, 1);
      }
      else
        reportError(REPORT_FATAL, "can't load blk from text!");
      return;
    }
  }
  else
  {
    if (!html_from_text)
    {
      reportError(REPORT_FATAL, html_missing);
      return;
    }
    if (!html_from_text(text, blk))
    {
      reportError(REPORT_FATAL, "can't load blk from text!");
      return;
    }
  }
  loadBlkInto(obj, blk, tag, replace_children, replace_props, keep_index, is_blk ? &places : nullptr);
}

void ObjScene::loadBlkInto(Object *obj, const DataBlock &blk, const char *tag, bool replace_children, bool replace_props,
  bool keep_index, const BlkSourceMap *places)
{
  loadInto(obj, blk, tag, replace_children, replace_props, keep_index, false, places);
}

void ObjScene::loadInto(Object *obj, const DataBlock &blk, const char *tag, bool replace_children, bool replace_props,
  bool keep_index, bool force, const BlkSourceMap *places)
{
  if (!obj)
    return;
  // The tag is copied first: what follows may move the pool an interned tag lies in.
  std::string tag_text;
  bool has_tag = tag != nullptr;
  if (tag)
    tag_text = tag;
  Object *tmp;
  {
    Entry lock(*this);
    obj->notifyReload(replace_children);
    if (!has_tag)
      if (const char *own = obj->ownProps().getStr(PROP_TAG))
      {
        tag_text = own;
        has_tag = true;
      }
    tmp = createObject(nullptr, -1, -1);
    detachedObjs.push_back(tmp);
  }
  buildObjectTreeFromBlk(tmp, blk, has_tag ? tag_text.c_str() : nullptr, places);
  {
    Entry lock(*this);
    tmp->applyStyleProp();
    resolveConstRefs(tmp);
    if (replace_props)
      obj->ownProps_.copyFrom(tmp->ownProps());
    else
      obj->ownProps_.merge(tmp->ownProps());
    obj->markForApply();
    obj->applyProps(true, force);
    tmp->resetFinalProps();
    if (tmp->pendingLineN != -1)
      obj->pendingLineN = int16_t((obj->pendingLineN == -1 ? 0 : obj->pendingLineN) + tmp->pendingLineN);
    if (tmp->pendingColN != -1)
      obj->pendingColN = int16_t((obj->pendingColN == -1 ? 0 : obj->pendingColN) + tmp->pendingColN);
    if (replace_children)
      deleteChildren(obj);
  }
  // Children the tree cannot take (too deep below obj) are the loader's to free.
  Tab<Object *> refused;
  for (int64_t i = 0; i < tmp->children.size(); i++)
  {
    Entry lock(*this);
    int at = -1;
    if (keep_index)
      at = int(i < obj->children.size() ? i : obj->children.size());
    Object *c = tmp->children[i];
    onChildAdded(obj, c, at);
    if (refusedAsTooDeep(c))
      refused.push_back(c);
  }
  Entry lock(*this);
  for (int64_t i = detachedObjs.size() - 1; i >= 0; i--)
    if (detachedObjs[i] == tmp)
    {
      detachedObjs.erase(i);
      break;
    }
  tmp->children.clear();
  for (Object *c : refused)
    destroyObject(c);
  obj->markForApply();
  obj->notifyBehaviours(obj, EV_RELOADED, 0, nullptr);
  destroyObject(tmp);
}

void Object::notifyReload(bool with_subtree)
{
  notifyBehaviours(this, EV_NAV, 0, nullptr);
  if (with_subtree)
    for (int64_t i = children.size() - 1; i >= 0; i--)
      if (i < children.size())
        children[i]->notifyReload(true);
}
} // namespace vxgui
