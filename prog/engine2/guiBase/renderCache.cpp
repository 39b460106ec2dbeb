// The render cache: buffer slots, the recorded lists and commands, and their replay.
#include <3d/vx_drv3d.h>
#include <3d/vx_sbuffer.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include "internal/guiRenderCache.h"
#include <gui/vx_guiShader.h>
#include <workCycle/vx_workCycle.h>

#include <string.h>

namespace StdGuiRender
{
namespace
{
constexpr int MAX_CMD_COUNT = 0xFFFF; // the replay reads 16 bits of a count
}

// Gives the bytes of one vertex. The four channels of gui_vertex_channels are 4-byte types, so
// they give a stride of 16.
int calc_gui_vertex_stride(const GuiChannel *channels, int count)
{
  int s = 0;
  for (int i = 0; i < count; i++)
    switch (channels[i].type)
    {
      case 0x00000: s += 4; break;  // float1
      case 0x10000: s += 8; break;  // float2
      case 0x20000: s += 12; break; // float3
      case 0x30000: s += 16; break; // float4
      case 0x70000: s += 8; break;  // short4
      default: s += 4; break;       // e3dcolor, short2, ubyte4 and the other 4-byte types
    }
  return s;
}

const GuiChannel *gui_vertex_channels(int &count)
{
  static const GuiChannel ch[4] = {{GUI_CHANNEL_SHORT2, GUI_USAGE_POSITION, 0}, {GUI_CHANNEL_E3DCOLOR, GUI_USAGE_COLOR, 0},
    {GUI_CHANNEL_SHORT2, GUI_USAGE_TEXCOORD, 0}, {GUI_CHANNEL_SHORT2, GUI_USAGE_TEXCOORD, 1}};
  count = 4;
  return ch;
}

// Appends all n quads or none of them; the false return lets the batcher skip the draw command for
// data that was not written.
bool GuiRenderCache::BufferSlot::append_quads(const GuiVertex *quads, int n)
{
  if (vertexCapacity - vertexUsed < 4 * n || indexCapacity - indexUsed < 6 * n)
  {
    report_overflow(4 * n, 0);
    return false;
  }
  if (!vertexData || !indexData)
    return false;
  // The source is packed by sizeof(GuiVertex) and the target offset counts in strides, so the
  // slot's channels must describe a vertex of that size.
  memcpy(vertexData + size_t(vertexUsed) * stride, quads, size_t(4 * n) * sizeof(GuiVertex));
  uint32_t *ix = indexData + indexUsed;
  for (int q = 0; q < n; q++)
  {
    // Indices are absolute positions in the vertex buffer, which is why quad commands use base
    // vertex 0. With vertexUsed at 8, the first quad writes 8 9 10 and 11 8 10.
    uint32_t v = uint32_t(vertexUsed + 4 * q);
    ix[0] = v;
    ix[1] = v + 1;
    ix[2] = v + 2;
    ix[3] = v + 3;
    ix[4] = v;
    ix[5] = v + 2;
    ix += 6;
  }
  vertexUsed += 4 * n;
  indexUsed += 6 * n;
  return true;
}

// A full buffer can refuse many appends in a frame, so after a warning the slot stays quiet for 60
// frames.
void GuiRenderCache::BufferSlot::report_overflow(int add_v, int add_i)
{
  uint32_t frame = uint32_t(frame_counter);
  if (frame < nextOverflowLog)
    return;
  logwarn("StdGuiRender: vertex buffer fullfilled v:%d i:%d +v:%d +i:%d", vertexUsed, indexUsed, add_v, add_i);
  nextOverflowLog = frame + 60;
}

void GuiRenderCache::BufferSlot::set_channels(const GuiChannel *ch, int n)
{
  channels.reset();
  channels.reserve(n > 5 ? n : 5);
  channels.append(ch, n);
  stride = calc_gui_vertex_stride(ch, n);
}

// Needs set_channels first, because the stride sets the size of the vertex buffer. Either both
// buffers exist afterwards or neither does.
bool GuiRenderCache::BufferSlot::create(int vertices, int indices, const char *name)
{
  if (indices < 6)
    indices = 6;
  vb = d3d::create_vb(stride * vertices, SBCF_DYNAMIC, name);
  ib = d3d::create_ib(indices * 4, SBCF_DYNAMIC | SBCF_INDEX32);
  if (!vb || !ib)
  {
    if (vb)
      vb->destroy();
    if (ib)
      ib->destroy();
    vb = ib = nullptr;
    return false;
  }
  vertexCapacity = vertices;
  indexCapacity = indices;
  return true;
}

// Clearing the pointers makes a second release harmless and stops append_quads from writing into a
// destroyed buffer.
void GuiRenderCache::BufferSlot::release()
{
  if (vb)
    vb->destroy();
  if (ib)
    ib->destroy();
  vb = ib = nullptr;
  vertexData = nullptr;
  indexData = nullptr;
}

// Discard asks the driver for fresh memory, so writing can restart at 0 while the GPU still reads
// the old contents. Without it the lock promises not to touch data already handed over, which
// holds because writes only go forward from vertexUsed and indexUsed.
bool GuiRenderCache::BufferSlot::lock(bool discard)
{
  int flags = discard ? (VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_DISCARD)
                      : (VBLOCK_WRITEONLY | VBLOCK_NOSYSLOCK | VBLOCK_NOOVERWRITE);
  void *v = nullptr, *i = nullptr;
  vertexData = nullptr;
  indexData = nullptr;
  if (!vb->lock(0, 0, &v, flags) || !v)
    return false;
  if (!ib->lock(0, 0, &i, flags) || !i)
  {
    // A slot is written only with both buffers mapped, so the vertex lock is given back when the
    // index lock fails.
    vb->unlock();
    return false;
  }
  vertexData = static_cast<uint8_t *>(v);
  indexData = static_cast<uint32_t *>(i);
  return true;
}

void GuiRenderCache::BufferSlot::unlock()
{
  if (vertexData && vb)
    vb->unlock();
  if (indexData && ib)
    ib->unlock();
}

// The batcher's flush writes states, vertices and commands into its owner.
GuiRenderCache::GuiRenderCache() { batcher.owner = this; }

GuiRenderCache::~GuiRenderCache() { destroy(); }

void GuiRenderCache::destroy()
{
  // Mapped buffers have to be unlocked before they are destroyed.
  if (buffersLocked)
    unlock_buffers();
  for (BufferSlot &s : slots)
  {
    s.release();
    s.channels.reset();
  }
}

bool GuiRenderCache::create_buffers(int slot, const GuiChannel *channels, int count, int quads, int extra, const char *name)
{
  if (slot < 0 || slot >= MAX_SLOTS)
    return false;
  BufferSlot &s = slots[slot];
  s.release();
  s.set_channels(channels, count);
  discardOnLock[slot] = 0;
  // Each quad takes 4 vertices and 6 indices, and extra adds indices only: 100 quads with extra 30
  // make 400 vertices and 630 indices.
  int indices = extra + 6 * quads;
  if (indices < 6)
    indices = 6;
  return s.create(quads * 4, indices, name);
}

// A vertex layout the shader's material does not accept is fatal here, before anything is drawn
// with it.
void GuiRenderCache::check_shader_channels(int slot, GuiShader *shader)
{
  if (!shader || !shader->material || slot < 0 || slot >= MAX_SLOTS)
    return;
  const BufferSlot &s = slots[slot];
  if (!shader->material->check_channels(s.channels.data(), int(s.channels.size())))
    VX_FATAL("StdGuiRender - invalid channels for shader '%s'!", shader->material->class_name());
}

// Commands store the shader's position in the shaders list, so a new shader is appended and a
// known one keeps its index. A slot out of range or a null shader selects nothing, and add_command
// then records nothing.
void GuiRenderCache::select_slot(int slot, GuiShader *shader)
{
  int idx = -1;
  if (slot >= 0 && slot < MAX_SLOTS && shader)
  {
    idx = int(shaders.indexOf(shader));
    if (slot == curSlot && idx == curShaderIndex && idx >= 0)
      return;
    if (idx < 0)
    {
      shaders.push_back(shader);
      idx = int(shaders.size() - 1);
    }
    curSlot = slot;
    curShaderIndex = idx;
  }
  else
  {
    curSlot = -1;
    curShaderIndex = -1;
  }
}

// Records what was appended to the slot since its last command, under the newest viewport, render
// state and extended state. These must therefore be pushed before the call.
void GuiRenderCache::add_command(int kind, int n)
{
  if (curSlot < 0)
    return;
  BufferSlot &s = slots[curSlot];
  Command c;
  c.kind = uint8_t(kind == ADD_QUADS ? CMD_TRIANGLES : kind);
  c.shaderAndSlot = uint8_t(((curShaderIndex & 15) << 4) | (curSlot & 3));
  c.shaderIndex = curShaderIndex;
  c.viewport = uint16_t(viewports.size() - 1);
  c.renderState = uint16_t(renderStates.size() - 1);
  c.extState = uint16_t(extStates.size() - 1);
  // ADD_QUADS passes a number of quads, stored as two triangles each with base vertex 0. Other
  // kinds pass their primitive count and start at the first vertex after the previous command.
  c.count = kind == ADD_QUADS ? 2 * n : n;
  c.baseVertex = kind == ADD_QUADS ? 0 : s.vertexMark;
  c.startIndex = s.indexMark;
  // Split counts the replay's 16 bits cannot hold; a line strip continues from its last vertex.
  while (c.count > MAX_CMD_COUNT)
  {
    // 70000 triangles become 65535 and 4465, the second part starting 196605 indices later. A
    // strip of 65535 segments ends on vertex 65535 of its run, so the next part starts there and
    // the line stays joined.
    Command part = c;
    part.count = MAX_CMD_COUNT;
    commands.push_back(part);
    if (c.kind == CMD_LINE_STRIP)
      c.baseVertex += MAX_CMD_COUNT;
    else
      c.startIndex += 3 * MAX_CMD_COUNT;
    c.count -= MAX_CMD_COUNT;
  }
  commands.push_back(c);
  // The marks show where the next command's data begins.
  s.vertexMark = s.vertexUsed;
  s.indexMark = s.indexUsed;
}

// The two pointers travel in the leading bytes of an extra extended state, which must be at least
// that large, and value travels in startIndex. The previous state is pushed again afterwards so
// that later draws do not take the pointers for state.
void GuiRenderCache::add_user_command(int value, void *a, void *b)
{
  GuiExtState last = extStates.empty() ? GuiExtState() : extStates.back();
  GuiExtState first = last;
  void *ptrs[2] = {a, b};
  memcpy(static_cast<void *>(&first), ptrs, sizeof(ptrs));
  extStates.push_back(first);
  int first_idx = int(extStates.size() - 1);
  extStates.push_back(last);
  Command c = {};
  c.kind = CMD_USER;
  c.shaderAndSlot = uint8_t(((curShaderIndex & 15) << 4) | (curSlot & 3));
  c.shaderIndex = curShaderIndex;
  c.viewport = uint16_t(viewports.size() - 1);
  c.renderState = uint16_t(renderStates.size() - 1);
  c.extState = uint16_t(first_idx);
  c.startIndex = value;
  commands.push_back(c);
}

// The returned number is the index the batch gets when end_batch stores its end, and draw_batch
// takes that number.
int GuiRenderCache::begin_batch()
{
  inBatch = 1;
  lock_buffers();
  return int(batchEnds.size());
}

void GuiRenderCache::end_batch()
{
  inBatch = 0;
  if (buffersLocked)
    unlock_buffers();
  // Only the end is stored, as a batch starts where the one before it ended. Quads still held in
  // the batcher have no commands yet, so a flush has to come before this call.
  batchEnds.push_back(int32_t(commands.size()));
}

void GuiRenderCache::lock_buffers()
{
  for (int i = 0; i < MAX_SLOTS; i++)
  {
    BufferSlot &s = slots[i];
    if (s.vb && s.ib)
      s.lock(discardOnLock[i] != 0);
    // The discard applies to the first lock after a reset; later batches of the frame append
    // behind the data already written.
    discardOnLock[i] = 0;
  }
  buffersLocked = 1;
}

void GuiRenderCache::unlock_buffers()
{
  buffersLocked = 0;
  for (BufferSlot &s : slots)
    s.unlock();
}

// Drops the recording but keeps buffers and shaders. Slots that recorded draws rewind to 0 and
// have the next lock discard, since the GPU may still read their old data.
void GuiRenderCache::reset_frame()
{
  batcher.reset();
  viewports.clear();
  extStates.clear();
  renderStates.clear();
  commands.clear();
  batchEnds.clear();
  for (int i = 0; i < MAX_SLOTS; i++)
  {
    BufferSlot &s = slots[i];
    if (s.vertexMark + s.indexMark > 0)
    {
      discardOnLock[i] = 1;
      s.vertexUsed = s.indexUsed = s.vertexMark = s.indexMark = 0;
    }
    else
      discardOnLock[i] = 0;
  }
}

// The end is exclusive: with batch ends 5 and 9, batch 1 covers commands 5 to 8.
bool GuiRenderCache::batch_range(int batch, int &first, int &end) const
{
  if (batch < 0 || batch >= batchEnds.size())
    return false;
  first = batch ? batchEnds[batch - 1] : 0;
  end = batchEnds[batch];
  return true;
}

// Replays the batch in recording order and passes on only the states that changed since the last
// draw.
void GuiRenderCache::draw_batch(int batch, int width, int height)
{
  int first = 0, end = 0;
  if (!batch_range(batch, first, end) || first >= end)
    return;
  // Recorded state indices are unsigned, so -1 matches none of them and forces the state to be
  // set.
  int curVp = -1, curShader = -1, curRs = -1, curEs = -1;
  GuiShader *shader = nullptr;
  for (int ci = first; ci < end; ci++)
  {
    const Command &c = commands[ci];
    int kind = c.kind & 0x7F;
    // curVp is not updated here, because setStates below must still learn that the viewport
    // changed.
    if (c.viewport != curVp && c.viewport < viewports.size())
    {
      const GuiViewportEntry &v = viewports[c.viewport];
      d3d::set_viewport(int((v.left * viewportScale.x + viewportOffset.x) / viewportPixelAspect),
        int(v.top * viewportScale.y + viewportOffset.y), int(viewportScale.x * v.width / viewportPixelAspect),
        int(viewportScale.y * v.height), 0.f, 1.f);
    }
    if (kind == CMD_USER)
    {
      if (userCommandHandler)
      {
        UserCommandRecord rec;
        rec.renderState = c.renderState < renderStates.size() ? &renderStates[c.renderState] : nullptr;
        void *ptrs[2] = {nullptr, nullptr};
        if (c.extState < extStates.size())
          memcpy(ptrs, &extStates[c.extState], sizeof(ptrs));
        rec.a = ptrs[0];
        rec.b = ptrs[1];
        rec.userData = userCommandData;
        rec.value = c.startIndex;
        userCommandHandler(rec);
      }
      // The handler may change any device state, so the next draw sets shader, viewport and states
      // again.
      curVp = curShader = curRs = curEs = -1;
      shader = nullptr;
      continue;
    }
    int slot = c.shaderAndSlot & 3;
    if (c.shaderIndex != curShader)
    {
      if (shader)
        shader->cleanup();
      shader = c.shaderIndex >= 0 && c.shaderIndex < shaders.size() ? shaders[c.shaderIndex] : nullptr;
      curShader = c.shaderIndex;
      // A newly chosen shader has received none of the states, even where the indices stay the
      // same.
      curVp = curRs = curEs = -1;
    }
    if (!shader || c.renderState >= renderStates.size())
      continue;
    if (c.viewport != curVp || c.renderState != curRs || c.extState != curEs)
    {
      static const GuiExtState no_ext;
      const GuiViewportEntry &v = viewports[c.viewport];
      const float vp[4] = {v.left, v.top, v.width, v.height};
      const GuiExtState &es = c.extState < extStates.size() ? extStates[c.extState] : no_ext;
      shader->setStates(vp, renderStates[c.renderState], es, c.viewport != curVp, c.renderState != curRs,
        c.extState != curEs, nullptr, nullptr, width, height);
      curVp = c.viewport;
      curRs = c.renderState;
      curEs = c.extState;
    }
    BufferSlot &s = slots[slot];
    if (!s.vb)
      continue;
    d3d::set_vertex_stream(0, s.vb, 0, s.stride);
    // The mask loses nothing, as add_command split larger counts.
    int count = c.count & 0xFFFF;
    if (kind == CMD_LINE_STRIP)
    {
      d3d::draw(PRIM_LINESTRIP, c.baseVertex, count);
      drawCalls++;
    }
    else if (kind == CMD_TRIANGLES)
    {
      d3d::set_index_buffer(s.ib);
      d3d::drawind(PRIM_TRILIST, 0, 1000000, c.startIndex, count, c.baseVertex);
      drawCalls++;
    }
  }
  if (shader)
    shader->cleanup();
}
} // namespace StdGuiRender
