#pragma once
// The base of every project action. start() reloads the package description and selects the
// entries the action works on (a bit set: entry i is bit i % 4 of word i / 4); run() does the
// work and ends with stop(), which reports the end to the project. Actions test stopEvent
// between their steps. unpack() walks a zip pack and hands each entry to processArchiveEntry.

#include <packages/KydEndpoint.h>
#include "internal/KydProject.h"
#include "internal/KydRtti.h"
#include "internal/KydZip.h"

#include <foundation/KyEvent.h>

#include <cstdint>
#include <string>
#include <vector>

class KydProject::Action : public KydRtti
{
public:
  using Selection = std::vector<uint32_t>;

  Action(KydProject *project, const char *name);
  ~Action() override;
  Action(const Action &) = delete;
  Action &operator=(const Action &) = delete;

  virtual bool start();
  virtual void run() = 0;
  virtual void addPeers(const KydEndpointSet &peers);
  virtual void pause() {}
  virtual void resume() {}
  virtual bool isPaused() { return false; }
  virtual void setPackPriority(const std::string &pack, int32_t priority);
  // One entry of a pack being unpacked to target; false stops the walk.
  virtual bool processArchiveEntry(KydZip::Entry &entry, const KyPath &target, const KydZip::EntryInfo &info, int32_t kind);
  virtual void stop();

  bool selectFiles();
  // Marks the wanted entries that the previous description lacks or lists with another hash.
  bool selectChangedFiles(Selection &bits, KydKypDescription *previous);
  bool loadPreviousKyp(KydKypDescription &previous);
  bool unpack(const std::string &archive, int32_t kind);

  static bool isSelected(const Selection &bits, size_t index) { return (bits[index / 4] >> (index % 4)) & 1u; }
  static void select(Selection &bits, size_t index) { bits[index / 4] |= 1u << (index % 4); }
  static void unselect(Selection &bits, size_t index) { bits[index / 4] &= ~(1u << (index % 4)); }
  bool isSelected(size_t index) const { return index < selectionSize && isSelected(selection, index); }

  const std::string &getName() const { return name; }
  virtual void requestStop() { stopEvent.set(); }
  bool isStopRequested() const { return stopEvent.isSet(); }
  const Selection &getSelection() const { return selection; }

protected:
  // Sizes the bit set to the description's entries and clears it.
  void sizeSelection(Selection &bits) const;

  KydProject *project;
  Selection selection;
  uint64_t selectionSize = 0;
  KyEvent stopEvent;
  std::string name;
};
