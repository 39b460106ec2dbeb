/*
 * Implements the texture, buffer and factory interfaces without a driver, so a test can run code
 * above them and check its calls afterwards. FakeFactory hands out objects according to makes, and
 * both kinds of object share one live counter that their constructors raise and destroy() lowers.
 * Sampler setters and factory calls are logged as short strings in call order. The factory's log
 * is guarded by a mutex and its counters are atomic, but a texture's own call list has no lock.
 * Instances have to come from new, since destroy() deletes them.
 */
#pragma once
// Stand-ins for the table tests: a texture that records the sampler calls it gets and counts
// its live instances, and a factory that makes such textures (or fails) and records every
// call the texture manager makes to it.
#include <3d/vx_texMgr.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace textest
{
class FakeTexture : public BaseTexture
{
public:
  // The static inside an inline function gives one counter for all files that include this header,
  // with no definition needed in a .cpp file.
  static std::atomic<int> &alive()
  {
    static std::atomic<int> n{0};
    return n;
  }
  explicit FakeTexture(int kind = RES3D_TEX, int tid = -1) : kind(kind), tidValue(tid) { alive()++; }

  void destroy() override
  {
    alive()--;
    delete this;
  }
  int restype() const override { return kind; }
  int ressize() const override { return 0; }

  bool generateMips() override { return true; }
  bool update(BaseTexture *) override { return true; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return true; }
  int level_count() const override { return 1; }
  int texaddr(int m) override { return note("addr", m); }
  int texaddru(int m) override { return note("addrU", m); }
  int texaddrv(int m) override { return note("addrV", m); }
  int texaddrw(int m) override { return note("addrW", m); }
  // The packed colour goes through int, so a value with its top bit set is logged as negative:
  // 0xFF000000 becomes "border=-16777216".
  int texbordercolor(E3DCOLOR c) override { return note("border", int(c.u)); }
  int texfilter(int m) override { return note("filter", m); }
  int texmipmap(int m) override { return note("mip", m); }
  // Logged in thousandths, cut towards zero, so the entry stays a whole number: 0.5 gives
  // "lod=500".
  int setLodBias(float b) override { return note("lod", int(b * 1000.f)); }
  int texmiplevel(int, int) override { return 1; }
  int setAnisotropy(int l) override { return note("aniso", l); }
  void setTID(int id) override { tidValue = id; }
  int getTID() const override { return tidValue; }
  // Changes only the target; currentQ stays as it was until a test sets it.
  int setTargetQuality(int q) override { return targetQ = q; }
  int getTargetQuality() const override { return targetQ; }
  int getCurrentQuality() const override { return currentQ; }
  int getQualitySizeKB(int) const override { return 0; }
  uint32_t getLastUsedFrame() const override { return 0; }
  void markUsed() override {}
  const char *getTexName() const override { return "fake"; }
  bool lockimg(void **, int &, int, unsigned) override { return false; }
  bool lockimgFace(void **, int &, int, int, unsigned) override { return false; }
  bool unlockimg() override { return false; }
  bool lockbox(void **, int &, int &, int, unsigned) override { return false; }
  bool unlockbox() override { return false; }
  bool getinfo(TextureInfo &, int) const override { return false; }
  bool getinfoCube(TextureInfo &, int) const override { return false; }
  bool getinfoBox(TextureInfo &, int) const override { return false; }

  // "name=value" of every sampler call, in order.
  std::vector<std::string> calls;
  int kind;
  int tidValue;
  int targetQ = 1, currentQ = 1;

private:
  ~FakeTexture() override = default;
  int note(const char *what, int v)
  {
    calls.push_back(std::string(what) + "=" + std::to_string(v));
    return 1;
  }
};

// A buffer resource (restype RES3D_SBUF).
class FakeBuffer : public D3dResource
{
public:
  FakeBuffer() { FakeTexture::alive()++; }
  void destroy() override
  {
    FakeTexture::alive()--;
    delete this;
  }
  int restype() const override { return RES3D_SBUF; }
  int ressize() const override { return 0; }

private:
  ~FakeBuffer() override = default;
};

class FakeFactory : public TextureFactory
{
public:
  // What createTexture makes: 0 nothing, 1 a texture, 2 a buffer.
  std::atomic<int> makes{1};
  std::atomic<int> created{0}, released{0}, removedCalls{0};
  std::mutex m;
  std::vector<std::string> log;

  // created counts requests, not objects: it goes up even when makes is 0 and the result is null.
  D3dResource *createTexture(TextureId id) override
  {
    created++;
    record("create", id);
    switch (makes.load())
    {
      case 1: return new FakeTexture();
      case 2: return new FakeBuffer();
      default: return nullptr;
    }
  }
  // A release without a texture is counted and logged under its own wording, so a test can tell it
  // from a real one.
  void releaseTexture(BaseTexture *tex, TextureId id) override
  {
    released++;
    record(tex ? "release" : "release null", id);
    if (tex)
      tex->destroy();
  }
  bool scheduleTexLoading(TextureId id, int demand) override
  {
    record("demand " + std::to_string(demand), id);
    return true;
  }
  bool setTexLoadPriority(TextureId id, int prio) override
  {
    record("prio " + std::to_string(prio), id);
    return acceptPrio;
  }
  void onTexRemoved(TextureId id) override
  {
    removedCalls++;
    record("removed", id);
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // logging.
  std::vector<std::string> calls()
  {
    std::lock_guard<std::mutex> g(m);
    return log;
  }
  void clearCalls()
  {
    std::lock_guard<std::mutex> g(m);
    log.clear();
  }
  bool acceptPrio = true;

private:
  // Appends the id to the text, so a demand of 2 for id 5 reads "demand 2 5". The mutex is not
  // recursive: do not call this with m held.
  void record(const std::string &what, TextureId id)
  {
    std::lock_guard<std::mutex> g(m);
    log.push_back(what + " " + std::to_string(id));
  }
};
} // namespace textest
