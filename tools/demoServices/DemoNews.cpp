// The launcher's news: "/news.blk", a few items in the launcher's news markup (each item
// "news_item_N" with a child that carries the `link` its click opens), "/news/N", the page
// each link names, and "/news/", the page of all of them (the launcher's "more news"). The texts are plain data: the markup
// names no handler and no behaviour, so the launcher shows it as it came.

#include "DemoServices.h"

namespace demo
{
namespace
{
struct NewsItem
{
  const char *date;
  const char *title;
  const char *text;
};

const NewsItem news_items[] = {
  {"2026-12-28", "Winter update 1.0 is out", "New maps, a quieter launcher and faster downloads."},
  {"2026-12-21", "Server maintenance on Tuesday", "The servers are down from 06:00 to 08:00 UTC."},
  {"2026-12-14", "Community tournament", "Sign up with your team before the end of the month."},
};
constexpr int news_count = int(sizeof(news_items) / sizeof(news_items[0]));

std::string linkOf(const Services &s, int n) { return s.url("/news/" + std::to_string(n), "127.0.0.1"); }

testhttp::Reply newsPage(const Services::Call &c)
{
  std::string blk;
  for (int n = 1; n <= news_count; n++)
  {
    const NewsItem &item = news_items[n - 1];
    blk += "newsItem {\n  id:t=\"news_item_" + std::to_string(n) + "\"\n  class:t=\"newsItem\"\n";
    blk += "  newsTitle { re-type:t=\"text\"; class:t=\"newsTitle\"; text:t=\"" + std::string(item.title) + "\"; }\n";
    blk += "  newsDate { re-type:t=\"text\"; class:t=\"newsDate\"; text:t=\"" + std::string(item.date) + "\"; }\n";
    blk += "  newsText { re-type:t=\"text\"; class:t=\"newsText\"; text:t=\"" + std::string(item.text) + "\"; }\n";
    blk += "  newsLink { re-type:t=\"text\"; class:t=\"newsLink\"; text:t=\"Read more\"; link:t=\"" + linkOf(c.services, n) +
           "\"; }\n}\n";
  }
  testhttp::Reply reply;
  reply.headers.push_back({"Content-Type", "text/plain; charset=utf-8"});
  reply.body = blk;
  return reply;
}

testhttp::Reply newsArticle(const Services::Call &c)
{
  const std::string path = c.request.path();
  const std::string number = path.substr(std::string("/news/").size());
  testhttp::Reply reply;
  if (number.empty())
  {
    reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
    reply.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Kalvorn news</title></head><body>"
                 "<h1>Kalvorn news</h1>";
    for (int i = 1; i <= news_count; i++)
      reply.body += std::string("<p><a href=\"/news/") + std::to_string(i) + "\">" + news_items[i - 1].title + "</a> (" +
                    news_items[i - 1].date + ")</p>";
    reply.body += "</body></html>\n";
    return reply;
  }
  int n = 0;
  if (number.size() == 1 && number[0] >= '1' && number[0] < char('1' + news_count))
    n = number[0] - '0';
  if (!n)
  {
    reply.status = 404;
    reply.body = "not found";
    return reply;
  }
  const NewsItem &item = news_items[n - 1];
  reply.headers.push_back({"Content-Type", "text/html; charset=utf-8"});
  reply.body = std::string("<!doctype html><html><head><meta charset=\"utf-8\"><title>") + item.title +
               "</title></head><body><h1>" + item.title + "</h1><p>" + item.date + "</p><p>" + item.text +
               "</p></body></html>\n";
  return reply;
}
} // namespace

void addNewsEndpoints(Services &s)
{
  s.addEndpoint("/news.blk", &newsPage);
  s.addPrefixEndpoint("/news/", &newsArticle);
}
} // namespace demo
