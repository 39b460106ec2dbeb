// Start-up, reload, shut-down and driver reset of the shader layer.
#include "internal/shDumpInternal.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_vromfs.h>
#include <startup/vx_restart.h>

#include <stdio.h>
#include <string.h>
#include <vector>

using namespace shbin;

ShaderMaterialHooks shader_material_hooks;

namespace
{
struct ShaderModel
{
  const char *tag;
  uint32_t bit;
  const char *name;
};
// The position in this table is the model index used throughout. The first two entries share a tag
// and thus a dump file, and the bits are matched against the driver's shaderModels.
const ShaderModel models[11] = {{"ps11", 0, "ffp"}, {"ps11", 0x1, "1.1"}, {"ps13", 0x2, "1.3"}, {"ps14", 0x4, "1.4"},
  {"ps20", 0x8, "2.0"}, {"ps2b", 0x20, "2.B"}, {"ps2a", 0x10, "2.A"}, {"ps30", 0x40, "3.0"}, {"ps40", 0x80, "4.0"},
  {"ps41", 0x100, "4.1"}, {"ps50", 0x200, "5.0"}};

// 255 means not chosen yet. It then holds the model in use, which may be lower than the one asked
// for.
int last_model_index = 255;
int num_material_passes_id = -1, material_pass_no_id = -1;

bool has_classes(const ShaderBinDump &d) { return d.classes.count > 0; }

// With delete_objects false the ids are just forgotten, for when the driver's objects are already
// gone.
void delete_created_shaders(ShaderBinDump &d, bool delete_objects)
{
  for (int32_t &id : d.vsIds)
  {
    if (id != -1 && delete_objects)
      d3d::delete_vertex_shader(id);
    id = -1;
  }
  for (int32_t &id : d.psIds)
  {
    if (id != -1 && delete_objects)
    {
      // A pixel shader slot can hold a whole program, marked by bit 0x10000000: 0x10000005 deletes
      // program 5.
      if (id & 0x10000000)
        d3d::delete_program(id & 0x0FFFFFFF);
      else
        d3d::delete_pixel_shader(id);
    }
    id = -1;
  }
}

class ShadersRestartProc : public SRestartProc
{
public:
  // Registered while the shader layer is up: the outer onStartUp adds it once the dump is there,
  // and onShutDown takes it away first.
  class ShadersResetOnDriverReset : public SRestartProc
  {
  public:
    ShadersResetOnDriverReset() : SRestartProc(0x100, 100) { state = 1; }
    const char *getName() override { return "ShadersReset"; }
    void onStartUp() override { reset_shaders_on_driver_reset(); }
    void onShutDown() override { refresh_global_shader_textures(true); }
  };

  ShadersRestartProc() : SRestartProc(0x21, 100) {}
  ~ShadersRestartProc() override { setPrefix(nullptr); }
  const char *getName() override { return "shaders"; }

  // Keeps its own copy of the string. A null or empty prefix is stored as null, and onStartUp then
  // loads no dump.
  void setPrefix(const char *p)
  {
    delete[] prefix;
    prefix = nullptr;
    if (p && *p)
    {
      prefix = new char[strlen(p) + 1];
      strcpy(prefix, p);
    }
  }

  void onStartUp() override
  {
    if (shader_material_hooks.initSharedMaterials)
      shader_material_hooks.initSharedMaterials();
    init_shader_state_block_lock();
    const uint32_t sm = d3d::get_driver_desc().shaderModels;
    // 255 asks for an automatic choice: the model of an earlier start if there was one, otherwise
    // the highest the driver reports.
    if (modelIndex == 255)
    {
      modelIndex = last_model_index;
      if (modelIndex == 255)
      {
        static const uint32_t order[10][2] = {{0x200, 10}, {0x100, 9}, {0x80, 8}, {0x40, 7}, {0x10, 6}, {0x20, 5}, {0x8, 4},
          {0x4, 3}, {0x2, 2}, {0x1, 1}};
        modelIndex = 0;
        for (const auto &o : order)
          if (sm & o[0])
          {
            modelIndex = int(o[1]);
            break;
          }
        last_model_index = modelIndex;
      }
    }
    if (prefix)
    {
      int index = modelIndex;
      while (!load_shaders_dump(prefix, index))
      {
        int next = -1;
        // Falling back is allowed from models above index 7 and goes to the next lower one the
        // driver supports. With shaderModels 0x2C0, a failure at 10 skips 9, tries 8 and then 7; a
        // failure at 7 is fatal.
        if (index > 7)
          for (int k = index - 1; k >= 0; k--)
            if (k == 0 || (sm & models[k].bit))
            {
              next = k;
              break;
            }
        if (next < 0)
          VX_FATAL("Cannot find precompiled shaders for this videocard\n(while looking for files %s.psXX.shdump.bin)\nThis "
                   "can imply that videocard doesn't meet game's requirements\n\n",
            prefix);
        index = next;
      }
      last_model_index = index;
    }
    // Variable ids depend on the dump, so they are looked up again at each start-up, after
    // loading.
    num_material_passes_id = get_shader_variable_id("num_material_passes", true);
    material_pass_no_id = get_shader_variable_id("material_pass_no", true);
    reserve_emulated_state_blocks(1024);
    add_restart_proc(&resetProc);
  }

  // Teardown runs from users to data: shared materials go before the programs, and the programs
  // before the dump, which holds the lists of their ids.
  void onShutDown() override
  {
    del_restart_proc(&resetProc);
    if (shader_material_hooks.closeVdecl)
      shader_material_hooks.closeVdecl();
    if (shader_material_hooks.termSharedMaterials)
      shader_material_hooks.termSharedMaterials();
    num_material_passes_id = material_pass_no_id = -1;
    release_shader_programs();
    clear_shader_registries();
    unload_shaders_dump();
  }

  char *prefix = nullptr;
  int modelIndex = 255;
  ShadersResetOnDriverReset resetProc;
};

ShadersRestartProc *the_proc = nullptr;
} // namespace

const char *get_shader_model_name(int i) { return i >= 0 && i <= 10 ? models[i].name : nullptr; }
const char *get_shader_model_tag(int i) { return i >= 0 && i <= 10 ? models[i].tag : nullptr; }
int get_shader_model_index() { return last_model_index; }
void set_shader_model_index(int i) { last_model_index = i; }
int get_num_material_passes_var_id() { return num_material_passes_id; }
int get_material_pass_no_var_id() { return material_pass_no_id; }

void startup_shaders(const char *prefix, int model_index)
{
  if (!the_proc)
  {
    static ShadersRestartProc proc;
    the_proc = &proc;
  }
  the_proc->setPrefix(prefix);
  the_proc->modelIndex = model_index;
  // The same static object is registered on repeated calls, with its prefix and model replaced
  // beforehand.
  add_restart_proc(the_proc);
}

// Looks in the mounted images first and then for a loose file. Prefix "game" with model 10 gives
// gameGL.ps50.shdump.bin.
bool load_shaders_dump(const char *prefix, int model_index, LoadError *err)
{
  init_shader_state_block_lock();
  clear_load_error(err);
  const char *tag = get_shader_model_tag(model_index);
  if (!tag)
  {
    set_load_error(err, LOAD_ERR_BAD_ARGUMENT, "no shader model %d", model_index);
    return false;
  }
  char name[516];
  snprintf(name, sizeof(name), "%sGL.%s.shdump.bin", prefix ? prefix : "", tag);
  ShaderBinDump &dump = shBinDump();

  if (VromfsFileData vf = vromfs_get_file_data(name))
  {
    logdbg("[SH] Loading precompiled shaders from VROMFS::'%s'...[%p]", name, (const void *)vf.ptr());
    // The image is relocated in a copy: mounted data need not be aligned or writable, and a
    // later start-up must find it in its file form again.
    if (vf.size >= 16 && vf.size < 0x7FFFFFFF)
    {
      void *base = nullptr;
      void *buf = default_allocator->allocAligned(size_t(vf.size), 16, &base);
      memcpy(buf, vf.ptr(), size_t(vf.size));
      char why[256];
      if (!shaders_bindump_check_image(buf, int(vf.size), why, sizeof(why)))
      {
        logerr("[SH] invalid shader dump in VROMFS::'%s': %s", name, why);
        set_load_error(err, LOAD_ERR_DAMAGED, "invalid shader dump in VROMFS::'%s': %s", name, why);
      }
      else if (init_shaders_bindump(dump, buf, int(vf.size), true))
      {
        // Ownership passes to the dump once it has accepted the image; on the failing paths the
        // buffer is freed below. What has to be freed is base, the start of the allocation, not
        // the aligned buf.
        dump.ownsImage = true;
        dump.imageAllocBase = base;
        return true;
      }
      default_allocator->free(base);
    }
  }
  // A loaded dump is never replaced (nothing in this system reloads shaders).
  if (has_classes(dump))
    VX_FATAL("shader reload is disabled by project");

  FullFileLoadCB crd(name, DF_READ | DF_IGNORE_MISSING);
  if (!crd.fileHandle)
  {
    logdbg("[SH] Precompiled shader file '%s' not found", name);
    // A damaged copy in the images says more than the missing file behind it.
    if (!err || err->ok())
      set_load_error(err, LOAD_ERR_NOT_FOUND, "precompiled shader file '%s' not found", name);
    return false;
  }
  // The current view is set aside so that it can be put back if the new file is refused. Its
  // buffer is released after a successful load, not before.
  ShaderBinDump old;
  copy_shaders_bindump_view(old, dump);
  old.ownsImage = dump.ownsImage;
  old.imageAllocBase = dump.imageAllocBase;
  dump.ownsImage = false; // the old buffer now belongs to old
  // Clears the Root part alone, since the dump object also carries the image bookkeeping set next
  // to it.
  memset(static_cast<Root *>(&dump), 0, sizeof(Root));
  dump.imageBuf = dump.imageAllocBase = nullptr;

  logdbg("[SH] Loading precompiled shaders from '%s'...", name);
  LoadError why;
  bool ok = load_shaders_bindump(dump, crd, df_length(crd.fileHandle), &why);
  if (ok)
  {
    logdbg("[SH] Precompiled shaders from '%s' loaded OK", name);
    release_shaders_bindump(old);
    clear_load_error(err);
    return true;
  }
  release_shaders_bindump(dump);
  memcpy(static_cast<Root *>(&dump), static_cast<Root *>(&old), sizeof(Root));
  dump.imageBuf = old.imageBuf;
  dump.imageAllocBase = old.imageAllocBase;
  dump.imageSize = old.imageSize;
  dump.ownsImage = old.ownsImage;
  if (has_classes(dump))
  {
    // The null block pointers and interval tables are derived from the dump's tables, so they are
    // rebuilt once the old view is back.
    init_shader_dump_globals();
    set_load_error(err, why.code, "shader dump '%s' refused, the loaded one kept: %s", name, why.text.str());
    return false;
  }
  logdbg("[SH] Invalid '%s' version", name);
  VX_FATAL("Invalid '%s' version - recompile shaders!", name);
}

// The variables' values are reached through the dump, so their references must be given back
// before it is released. The last call then takes null blocks and intervals afresh instead of
// leaving them on the released image.
void unload_shaders_dump()
{
  release_global_shader_resources();
  release_shaders_bindump(shBinDump());
  init_shader_dump_globals();
}

void release_shader_programs()
{
  lock_shader_state_blocks();
  delete_created_shaders(shBinDump(), true);
  unlock_shader_state_blocks();
  release_block_state_blocks(true);
  // Has to come last, as the steps above still take the lock.
  term_shader_state_block_lock();
}

// The GPU is acquired before the lock and released after it. The lock must allow nesting:
// reset_shaders_on_driver_reset already holds it here, and release_block_state_blocks takes it
// once more.
void reset_all_state_blocks()
{
  d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_GPU);
  lock_shader_state_blocks();
  // Every live element, not only those their materials still hold: an element a caller kept
  // after its material made another one would otherwise keep indices into the emptied pools.
  if (shader_material_hooks.releaseElemStateBlocks)
    for (ScriptedShaderElement *e : get_registered_shader_elements())
      shader_material_hooks.releaseElemStateBlocks(e);
  else if (shader_material_hooks.releaseMaterialStateBlocks)
    for (ScriptedShaderMaterial *m : get_registered_shader_materials())
      shader_material_hooks.releaseMaterialStateBlocks(m);
  // Elements and blocks give up their indices before the pools are emptied, as those indices point
  // into the pools.
  release_block_state_blocks(false);
  clear_state_block_pools();
  unlock_shader_state_blocks();
  d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_GPU);
}

void reset_shaders_on_driver_reset()
{
  lock_shader_state_blocks();
  reset_all_state_blocks();
  log_check_point(__FILE__, __LINE__);
  // The ids are dropped without calling the driver, and the elements then forget the programs they
  // had taken from them.
  delete_created_shaders(shBinDump(), false);
  if (shader_material_hooks.forgetElemPrograms)
    for (ScriptedShaderElement *e : get_registered_shader_elements())
      shader_material_hooks.forgetElemPrograms(e);
  log_check_point(__FILE__, __LINE__);
  unlock_shader_state_blocks();
}
