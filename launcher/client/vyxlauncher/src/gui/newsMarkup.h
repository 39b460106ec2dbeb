#pragma once
// News markup is data from the network: it may show things in the news list and nothing else.
// A reply is read without includes, bounded (items, objects, depth, text), built into objects
// whose own and inline-style properties pass an allow-list before they join the scene, and
// checked again once the skin's rules have given them their final properties. What survives
// holds no handler (but the one the skin's rules give a checked link), no access key or
// shortcut, no behaviour beyond the display ones (and the link's button), no picture from
// outside the news' own origin, no link the system opener would refuse, no position that takes
// it out of the list and no id of the launcher's own elements.
#include <stdint.h>

#include <string>
#include <vector>

class DataBlock;
namespace vxgui
{
struct Object;
}

// Bounds of one reply: later items, objects and text are dropped, and the log says so.
inline constexpr int NEWS_MAX_ITEMS = 20;
// Objects of one item, the item itself counted; levels below the item.
inline constexpr int NEWS_MAX_OBJECTS_PER_ITEM = 16;
inline constexpr int NEWS_MAX_DEPTH = 4;
// Bytes of "text" and "tooltip" of one item together; a text is cut at a character boundary.
inline constexpr int NEWS_MAX_TEXT_PER_ITEM = 2000;
// Bytes of any other property value, and properties of one object.
inline constexpr int NEWS_MAX_VALUE_BYTES = 256;
inline constexpr int NEWS_MAX_PARAMS_PER_OBJECT = 32;
// A longer reply body is refused by the HTTP layer before it is kept.
inline constexpr uint64_t NEWS_MAX_REPLY_BYTES = 256 * 1024;

// What the checks of one reply took out, by kind.
struct NewsCheck
{
  // "https://host[:port]" of the news URL: pictures come from there or not at all.
  std::string origin;
  bool allowHttpLinks = false;

  int items = 0, objects = 0, texts = 0, handlers = 0, keys = 0, behaviours = 0, ids = 0, links = 0, pictures = 0,
      positions = 0, props = 0;
  bool includeRefused = false;

  int dropped() const
  {
    return items + objects + texts + handlers + keys + behaviours + ids + links + pictures + positions + props;
  }
  // "2 handlers, 1 behaviour" (empty when nothing went).
  std::string summary() const;
};

// The one handler a news object may end up with: the one the skin's "[link]" rule gives a link.
inline constexpr const char *NEWS_LINK_HANDLER = "onNewsLinkClick";

// Scheme, host and port of an http(s) URL ("https://news.example:8443"); empty for any other.
std::string news_origin(const char *url);

// Reads reply text into out: the reader opens no include (a reply that asks for one is
// refused whole), parameters that are no text or no property news may hold are left out, and
// items, objects and depth are bounded. False when the text is refused or is no BLK.
bool read_news_markup(const char *text, DataBlock &out, NewsCheck &check);

// The items of markup (as read_news_markup leaves it) built into container in front of its
// children: each object passes the allow-list before it joins the scene, each item its final
// check after (an item that fails is removed whole). The number of items shown.
int put_news_items(vxgui::Object *container, const DataBlock &markup, NewsCheck &check);

// The final check of one object: true when its final properties hold nothing news may not
// hold. why receives the first finding.
bool news_object_is_data(vxgui::Object *obj, std::string *why = nullptr);

// The behaviours news markup may keep: they only lay out, animate or draw.
const std::vector<std::string> &news_display_behaviours();
// The element types news objects may have.
const std::vector<std::string> &news_element_types();
