// The package master (versions and where a package description lies, with its MD5) and the
// file host that serves the descriptions below /files/.

#include "DemoServices.h"

#include <set>

namespace demo
{
namespace
{
using Reply = testhttp::Reply;

Package *find(Services &s, const Services::Call &c)
{
  for (Package &p : s.data.packages)
    if (p.project == c.field("proj") && p.tag == c.field("tag"))
      return &p;
  return nullptr;
}

Reply version(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  Package *p = find(s, c);
  return Services::plain(p ? p->version : "NOITEM");
}

// "<md5>\n<address>\n" of the first mirror the client did not list as ignored (the first
// mirror again once every one was).
Reply whereIs(const Services::Call &c, const Package &p)
{
  const std::vector<std::string> listed = arrayField(c.fields, "ignore");
  const std::set<std::string> ignored(listed.begin(), listed.end());
  std::string address = c.services.url("/files/" + p.mirrors.front().path);
  for (const Mirror &m : p.mirrors)
  {
    const std::string a = c.services.url("/files/" + m.path);
    if (!ignored.count(a))
    {
      address = a;
      break;
    }
  }
  return Services::plain(md5Hex(p.kyp) + "\n" + address + "\n");
}

Reply getKyp(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  Package *p = find(s, c);
  return p ? whereIs(c, *p) : Services::plain("NOITEM");
}

// A description only when the client's version differs from the current one.
Reply getNewerKyp(const Services::Call &c)
{
  Services &s = c.services;
  std::lock_guard<std::mutex> g(s.lock);
  Package *p = find(s, c);
  if (!p || p->version == c.field("ver"))
    return Services::plain("NOITEM");
  return whereIs(c, *p);
}

Reply file(const Services::Call &c)
{
  Services &s = c.services;
  const std::string name = c.request.path().substr(7); // after "/files/"
  std::lock_guard<std::mutex> g(s.lock);
  for (const Package &p : s.data.packages)
    for (const Mirror &m : p.mirrors)
      if (m.path == name)
      {
        Reply reply;
        if (m.state == Mirror::broken)
        {
          reply.status = 500;
          reply.body = "mirror down";
          return reply;
        }
        reply.headers.push_back({"Content-Type", "application/x-bittorrent"});
        reply.body = p.kyp;
        if (m.state == Mirror::corrupt && !reply.body.empty())
          reply.body[reply.body.size() / 2] ^= 0x20;
        return reply;
      }
  auto f = s.data.files.find(name);
  if (f == s.data.files.end())
  {
    Reply reply;
    reply.status = 404;
    reply.body = "not found";
    return reply;
  }
  Reply reply;
  reply.body = f->second;
  return reply;
}
} // namespace

void addPackageMasterEndpoints(Services &s)
{
  s.addEndpoint("/kyitem/get_version.php", &version);
  s.addEndpoint("/kyitem/get_kyp.php", &getKyp);
  s.addEndpoint("/kyitem/get_version_kyp.php", &getNewerKyp);
  s.addPrefixEndpoint("/files/", &file);
}
} // namespace demo
