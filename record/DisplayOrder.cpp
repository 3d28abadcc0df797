/*
 * Keeps pictures in decoding order while handing out display indices by smallest count, so a
 * picture can have its place well before it reaches the front.
 */
#include "record/DisplayOrder.h"

#include <algorithm>
#include <cassert>

void DisplayOrder::Add(int32_t pictureOrderCount, bool newPeriod) {
  if (newPeriod) {
    // Counts start anew with the period, so older pictures left unplaced would be compared with
    // unrelated counts.
    while (m_unplaced > 0) {
      PlaceSmallest();
    }
  }
  m_entries.push_back({m_nextDecode++, pictureOrderCount, -1});
  ++m_unplaced;
  while (m_unplaced > kMaxReorder) {
    PlaceSmallest();
  }
}

void DisplayOrder::Finish() {
  while (m_unplaced > 0) {
    PlaceSmallest();
  }
  m_finished = true;
}

DisplayOrder::Placed DisplayOrder::TakeFront() {
  assert(FrontPlaced());
  const Entry front = m_entries.front();
  m_entries.pop_front();
  return {front.decodeIndex, front.displayIndex};
}

void DisplayOrder::PlaceSmallest() {
  Entry* smallest = nullptr;
  for (Entry& entry : m_entries) {
    if (entry.displayIndex < 0 && (smallest == nullptr || entry.pictureOrderCount < smallest->pictureOrderCount)) {
      smallest = &entry;
    }
  }
  assert(smallest != nullptr);
  smallest->displayIndex = m_nextDisplay++;
  --m_unplaced;
  ++m_placed;
  // Counts 0, 4, 2 get display indices 0, 2, 1: the third picture gives 2 - 1 = 1.
  m_delay = std::max(m_delay, smallest->decodeIndex - smallest->displayIndex);
}
