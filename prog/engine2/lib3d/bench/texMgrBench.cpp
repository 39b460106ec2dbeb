// The managed texture table against std::unordered_map<std::string, int> in the same program:
// 100,000 name lookups (three hits to one miss) over tables of several sizes, and 10,000
// textures added and removed (the map: inserted and erased). The goal: at least 0.8 of the
// map's rate. The whole life of a texture with its resource is shown beside it.
#include <3d/vx_texMgr.h>
#include <benchCompare.h>

#include <stdio.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
class NullRes : public D3dResource
{
public:
  void destroy() override { delete this; }
  int restype() const override { return RES3D_SBUF; }
  int ressize() const override { return 0; }
};

class NullFactory : public TextureFactory
{
public:
  D3dResource *createTexture(TextureId) override { return new NullRes; }
  void releaseTexture(BaseTexture *t, TextureId) override
  {
    if (t)
      t->destroy();
  }
};
NullFactory factory;

std::string name_of(const char *kind, int i)
{
  char buf[96];
  snprintf(buf, sizeof(buf), "ui/textures/%s_%06d.ddsx", kind, i);
  return buf;
}

volatile long sink;
} // namespace

int main()
{
  init_managed_textures();
  bench::Goals goals;
  const int LOOKUPS = bench::full_or(100000, 10000);
  for (int size : bench::sizes({1000, 10000, 100000}))
  {
    std::vector<std::string> names;
    std::vector<TextureId> ids;
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < size; i++)
    {
      names.push_back(name_of("atlas", i));
      ids.push_back(add_managed_texture(names.back().c_str(), &factory));
      map.emplace(names.back(), ids.back());
    }
    // The lookups: three of four hit, spread over the table; the misses are names never added.
    std::vector<std::string> queries;
    for (int i = 0; i < LOOKUPS; i++)
      queries.push_back(i % 4 == 3 ? name_of("nothere", i) : names[size_t((i * 7919L) % size)]);

    auto ours = [&] {
      long hits = 0;
      for (const std::string &q : queries)
        hits += get_managed_texture_id(q.c_str()) >= 0;
      sink = hits;
    };
    auto theirs = [&] {
      long hits = 0;
      for (const std::string &q : queries)
      {
        auto it = map.find(std::string(q.c_str()));
        hits += it != map.end() && it->second >= 0;
      }
      sink = hits;
    };
    bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, theirs, 2);
    char what[128];
    snprintf(what, sizeof(what), "%d lookups over %d names vs unordered_map", LOOKUPS, size);
    goals.ratio(what, "texmgr", "map", p, 0.8);
    bench::Goals::spread("texmgr", "map", p);
    for (TextureId id : ids)
      unregister_managed_texture(id);
  }

  // Registration: each texture added and removed again (the map: inserted and erased). Then
  // the whole life of a texture: added, acquired (its factory makes a resource), released
  // (the resource goes back) and removed, which the map has no counterpart for.
  for (int withRes = 0; withRes < 2; withRes++)
    for (int count : bench::sizes({1000, 10000}))
    {
      std::vector<std::string> names;
      for (int i = 0; i < count; i++)
        names.push_back(name_of("dyn", i));
      std::vector<TextureId> ids(size_t(count), BAD_TEXTUREID);
      auto ours = [&] {
        for (int i = 0; i < count; i++)
        {
          TextureId id = add_managed_texture(names[size_t(i)].c_str(), &factory);
          if (withRes)
            acquire_managed_res(id);
          ids[size_t(i)] = id;
        }
        for (TextureId id : ids)
        {
          if (withRes)
            release_managed_texture(id);
          unregister_managed_texture(id);
        }
      };
      auto theirs = [&] {
        std::unordered_map<std::string, int> map;
        for (int i = 0; i < count; i++)
          map.emplace(std::string(names[size_t(i)].c_str()), i * 2 + 1);
        for (int i = 0; i < count; i++)
          map.erase(std::string(names[size_t(i)].c_str()));
        sink = long(map.size());
      };
      bench::Pair p = bench::compare(9, bench::Order::ALTERNATE, ours, theirs, 2);
      char what[160];
      snprintf(what, sizeof(what), "%d textures %s vs map insert and erase", count,
        withRes ? "added, acquired, released, removed" : "added and removed");
      goals.ratio(what, "texmgr", "map", p, !withRes && count == 10000 ? 0.8 : 0);
      bench::Goals::spread("texmgr", "map", p);
    }
  goals.summary();
  return 0;
}
