#pragma once
// The GUI render cache: what a draw context draws in a frame, recorded and replayed through
// the render driver when a pass ends. Up to four buffer slots (a vertex buffer and a 32-bit
// index buffer each, locked while a batch records), the viewports, render states and extra
// states in the order they were set, draw commands pointing into them, and the layered quad
// batcher, which merges quads of equal state while keeping the result of overlaps unchanged.
//
// Commands hold a 4-bit shader index and a 16-bit count in their packed form; a cache never
// overflows them: each command also keeps its full shader index, and a count above 16 bits is
// split over several commands.
//
// Threads: the render thread, inside the draw context's pass.
#include <generic/vx_tab.h>
#include <gui/vx_guiDrawContext.h>
#include <gui/vx_guiVertex.h>

#include <stdint.h>

class Sbuffer;

namespace StdGuiRender
{
class GuiShader;

struct GuiViewportEntry
{
  float left, top, width, height;
  bool operator==(const GuiViewportEntry &o) const
  {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};

class GuiRenderCache;

class QuadLayerBatcher
{
public:
  static constexpr int PAGE_QUADS = 512;
  struct VertexPage
  {
    GuiVertex *quads = nullptr; // PAGE_QUADS x 4 vertices
    uint32_t count = 0;
    uint32_t capacity = PAGE_QUADS;
  };
  struct Box
  {
    int32_t x0, y0, x1, y1;
  };
  struct Layer
  {
    GuiRenderState key;
    VertexPage *page;
    Tab<Box> *boxes;
  };

  Tab<Layer> layers;
  Tab<VertexPage *> pagePool;
  Tab<Tab<Box> *> boxPool;
  int32_t pagesUsed = 0;
  int32_t boxListsUsed = 0;
  GuiRenderCache *owner = nullptr;
  GuiRenderState currentState;

  QuadLayerBatcher();
  ~QuadLayerBatcher();
  void add_quads_boxed(const GuiVertex *quads, int n);
  void add_quads(const GuiRenderState &state, const Box &box, const GuiVertex *quads, int n);
  void flush();
  void reset();

private:
  Layer &newLayer(const GuiRenderState &state);
  int findLayer(const GuiRenderState &state, const Box &box) const;
};

class GuiRenderCache
{
public:
  static constexpr int MAX_SLOTS = 4;
  enum
  {
    CMD_TRIANGLES = 1,
    CMD_LINE_STRIP = 3,
    CMD_USER = 4,
  };
  enum
  {
    ADD_QUADS = 0,
    ADD_FACES = 1,
    ADD_LINE_STRIP = 3,
  };

  struct Command
  {
    uint8_t kind;
    uint8_t shaderAndSlot; // (shader index & 15) x 16 + slot
    uint16_t viewport;
    uint16_t renderState;
    uint16_t extState;
    int32_t count;
    int32_t baseVertex;
    int32_t startIndex;  // kind 4: the user value
    int32_t shaderIndex; // the full index into shaders
  };

  struct BufferSlot
  {
    uint8_t *vertexData = nullptr;
    uint32_t *indexData = nullptr;
    int32_t vertexUsed = 0, indexUsed = 0;
    int32_t vertexMark = 0, indexMark = 0;
    int32_t vertexCapacity = 0;
    int32_t indexCapacity = 0;
    int32_t stride = 0;
    uint32_t nextOverflowLog = 0;
    Sbuffer *vb = nullptr;
    Sbuffer *ib = nullptr;
    Tab<GuiChannel> channels;

    bool append_quads(const GuiVertex *quads, int n);
    void report_overflow(int add_v, int add_i);
    void set_channels(const GuiChannel *ch, int n);
    bool create(int vertices, int indices, const char *name);
    void release();
    bool lock(bool discard);
    void unlock();
  };

  Tab<GuiShader *> shaders;
  Tab<GuiViewportEntry> viewports;
  Tab<GuiExtState> extStates;
  Tab<GuiRenderState> renderStates;
  Tab<Command> commands;
  Tab<int32_t> batchEnds;
  uint8_t inBatch = 0;
  uint8_t buffersLocked = 0;
  int32_t curShaderIndex = -1;
  int32_t curSlot = -1;
  Point2 viewportOffset;
  Point2 viewportScale = Point2(1, 1);
  float viewportPixelAspect = 1.f;
  QuadLayerBatcher batcher;
  BufferSlot slots[MAX_SLOTS];
  uint8_t discardOnLock[MAX_SLOTS] = {};
  GuiShader *slotShader[MAX_SLOTS] = {};
  GuiShader *slotDefaultShader[MAX_SLOTS] = {};
  GuiExtState *slotExtState[MAX_SLOTS] = {};
  DrawContext::UserCommandHandler userCommandHandler = nullptr;
  void *userCommandData = nullptr;

  GuiRenderCache();
  ~GuiRenderCache();
  GuiRenderCache(const GuiRenderCache &) = delete;
  GuiRenderCache &operator=(const GuiRenderCache &) = delete;

  bool create_buffers(int slot, const GuiChannel *channels, int count, int quads, int extra_indices, const char *name);
  void check_shader_channels(int slot, GuiShader *shader);
  void select_slot(int slot, GuiShader *shader);
  void add_command(int kind, int count);
  void add_user_command(int value, void *a, void *b);
  int begin_batch();
  void end_batch();
  void lock_buffers();
  void unlock_buffers();
  void reset_frame();
  void draw_batch(int batch, int width, int height);
  // Commands of a batch: [first, end).
  bool batch_range(int batch, int &first, int &end) const;
  // Draw calls issued by draw_batch since construction (the benchmark reads it).
  int64_t drawCalls = 0;

private:
  void destroy();
};
} // namespace StdGuiRender
