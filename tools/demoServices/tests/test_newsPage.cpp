// The news page of the demo services, fetched over HTTPS by curl (an independent client that
// trusts only the services' own CA) and read by the engine's data block reader, as the launcher
// reads news: numbered items, each with one child carrying an https link to a page the services
// serve, and nothing the launcher would strip (handlers, behaviours).
#include <DemoServices.h>

#include <ioSys/vx_dataBlock.h>
#include <vxRunCommand.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Fetched
{
  int status = 0; // the HTTP status, 0 when curl failed
  std::string body;
};

Fetched fetch(const demo::Services &s, const std::string &url)
{
  const std::string cmd = "curl -sS --max-time 20 --cacert '" + s.caFile() + "' -w '\\n%{http_code}' '" + url + "'";
  vxtest::CommandRun r = vxtest::run_command(cmd);
  Fetched f;
  const size_t nl = r.out.rfind('\n');
  if (r.status != 0 || nl == std::string::npos)
  {
    f.body = r.out;
    return f;
  }
  f.status = atoi(r.out.c_str() + nl + 1);
  f.body = r.out.substr(0, nl);
  return f;
}

// Names of parameters anywhere below blk that the launcher drops from news markup.
void collect_stripped(const DataBlock &blk, std::vector<std::string> &out)
{
  for (int i = 0; i < blk.paramCount(); i++)
  {
    const std::string name = blk.getParamName(i);
    if (name.rfind("on_", 0) == 0 || name.rfind("_on_", 0) == 0 || name == "behaviour" || name == "behavior")
      out.push_back(name);
  }
  for (int i = 0; i < blk.blockCount(); i++)
    collect_stripped(*blk.getBlock(i), out);
}

struct NewsPage : ::testing::Test
{
  VxTempDir dir;
  demo::Services services;
  void SetUp() override { ASSERT_TRUE(services.start(dir.path())) << services.error(); }
};
} // namespace

TEST_F(NewsPage, ItemsAreNumberedEachWithOneLinkToAServedPage)
{
  // Asked by the address the launcher's config names and by host name alike.
  for (const char *host : {"127.0.0.1", "localhost"})
  {
    SCOPED_TRACE(host);
    const Fetched page = fetch(services, services.url("/news.blk", host));
    ASSERT_EQ(page.status, 200) << page.body;
    DataBlock news;
    ASSERT_TRUE(news.loadFromText(page.body.c_str(), int(page.body.size()), "news.blk")) << page.body;
    ASSERT_GE(news.blockCount(), 2) << page.body;
    std::vector<std::string> stripped;
    collect_stripped(news, stripped);
    EXPECT_TRUE(stripped.empty()) << stripped[0];

    const std::string linkBase = "https://127.0.0.1:" + std::to_string(services.port()) + "/news/";
    for (int i = 0; i < news.blockCount(); i++)
    {
      const DataBlock &item = *news.getBlock(i);
      EXPECT_EQ(std::string(item.getStr("id", "")), "news_item_" + std::to_string(i + 1));
      std::vector<std::string> links;
      std::string title;
      for (int c = 0; c < item.blockCount(); c++)
      {
        const DataBlock &child = *item.getBlock(c);
        if (const char *link = child.getStr("link", nullptr))
          links.push_back(link);
        if (std::string(child.getStr("class", "")) == "newsTitle")
          title = child.getStr("text", "");
        EXPECT_STRNE(child.getStr("text", ""), "") << "item " << i + 1 << " child " << c;
      }
      ASSERT_EQ(links.size(), 1u) << "item " << i + 1;
      EXPECT_EQ(links[0], linkBase + std::to_string(i + 1));
      ASSERT_FALSE(title.empty()) << "item " << i + 1;
      const Fetched article = fetch(services, links[0]);
      EXPECT_EQ(article.status, 200) << links[0] << ": " << article.body;
      EXPECT_NE(article.body.find("<h1>" + title + "</h1>"), std::string::npos) << article.body;
    }
  }
}

TEST_F(NewsPage, TheIndexNamesEveryItemAndOtherPagesAreNotFound)
{
  const Fetched index = fetch(services, services.url("/news/", "127.0.0.1"));
  ASSERT_EQ(index.status, 200) << index.body;
  for (int n = 1; n <= 3; n++)
    EXPECT_NE(index.body.find("href=\"/news/" + std::to_string(n) + "\""), std::string::npos) << index.body;
  for (const char *path : {"/news/0", "/news/9", "/news/1x", "/news/-1", "/news", "/news/4"})
  {
    const Fetched f = fetch(services, services.url(path, "127.0.0.1"));
    EXPECT_EQ(f.status, 404) << path << ": " << f.body;
  }
}
