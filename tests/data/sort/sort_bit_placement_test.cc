#include "data/sort/sort_bit_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The list itself: each member inserted at its index, then read from the front and reversed.
std::vector<uint32_t> ListPlacement(const std::vector<uint32_t>& members,
                                    const std::vector<uint32_t>& list_index, uint32_t front) {
  std::vector<uint32_t> list;
  for (size_t i = 0; i < members.size(); ++i) {
    list.insert(list.begin() + list_index[i], members[i]);
  }
  const size_t size = list.size();
  std::vector<uint32_t> placed(size);
  for (size_t t = 0; t < size; ++t) placed[size - 1 - t] = list[(front + t) % size];
  return placed;
}

enum class Joining { kAtRandom, kAtTheFront, kAtTheBack };

// One word (3 to 64 members), and groups of every way the walk takes to a block: one block (up
// to 512 members), one eight of blocks (4,096), one span of eights (32,768) and the tree over
// several spans, each at its bounds; the members joining at random indices, or all at the front
// or all at the back, which take the slots in order from one end.
TEST(PlaceByBits, SameOrderAsTheListItself) {
  const uint32_t kSizes[] = {3,    17,   64,   65,    300,   512,   513,
                             2000, 4096, 4097, 20000, 32768, 32769, 70000};
  std::mt19937 random(5);
  for (uint32_t size : kSizes) {
    for (Joining joining : {Joining::kAtRandom, Joining::kAtTheFront, Joining::kAtTheBack}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", joining " +
                   std::to_string(static_cast<int>(joining)));
      // The group stands after a few other records of the order, which stay as they are.
      const uint32_t begin = 3;
      std::vector<uint32_t> order(begin + size);
      std::vector<uint32_t> list_index(begin + size, 0);
      std::vector<uint32_t> members(size);
      std::vector<uint32_t> member_index(size);
      for (uint32_t i = 0; i < begin + size; ++i) order[i] = 1000000 + i;
      for (uint32_t j = 0; j < size; ++j) {
        members[j] = order[begin + j];
        member_index[j] = joining == Joining::kAtRandom    ? random() % (j + 1)
                          : joining == Joining::kAtTheBack ? j
                                                           : 0;
        list_index[begin + j] = member_index[j];
      }
      const uint32_t front = random() % size;
      const std::vector<uint32_t> want = ListPlacement(members, member_index, front);
      std::vector<uint32_t> room(2 * size_t{size});
      if (size <= 64) {
        PlaceInWord(order.data(), begin, begin + size, list_index.data(), front, room.data());
      } else {
        PlaceByBits(order.data(), begin, begin + size, list_index.data(), front, room);
      }
      for (uint32_t i = 0; i < begin; ++i) EXPECT_EQ(order[i], 1000000 + i);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), order.begin() + begin));
    }
  }
}

}  // namespace
