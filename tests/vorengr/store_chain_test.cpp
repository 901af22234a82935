/*
 * A store keeps appended bytes in a chain of fixed blocks, 65528 data bytes in the sizes these
 * tests expect. Bytes are read back one block per chunk after a rewind. StoreInit must run on a
 * descriptor of at least StoreDescriptorSize bytes before any append. StoreClear keeps the first
 * block, and StoreDestroy leaves pFirst null. Blocks handed back by a cleared or destroyed store
 * are reused by stores made later, each of which still reads back only its own bytes. Null or
 * never-initialised descriptors are refused with ERROR_INVALID_PARAMETER.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "store.h"

namespace {

class Store : public ::testing::Test {
 protected:
  // 0x1234 is stored as dwValue, which EmptyStore checks.
  void SetUp() override { ASSERT_TRUE(StoreInit(&store_, STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0x1234)); }
  void TearDown() override { StoreDestroy(&store_); }

  void Append(DWORD cb, BYTE seed = 0) {
    std::vector<BYTE> v(cb);
    for (DWORD i = 0; i < cb; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
    // Presetting written to 99 proves that StoreAppend sets the count itself.
    DWORD written = 99;
    ASSERT_TRUE(StoreAppend(&store_, v.data(), cb, &written));
    ASSERT_EQ(written, cb);
    // data_ mirrors every byte appended, so that Chunks can compare the read-back.
    data_.insert(data_.end(), v.begin(), v.end());
  }
  int Blocks() const {
    int n = 0;
    for (STORE_BLOCK *p = store_.pFirst; p; p = p->pNext) ++n;
    return n;
  }
  // Reads the store back after a rewind: the chunk sizes, and checks the bytes.
  std::vector<DWORD> Chunks() {
    EXPECT_TRUE(StoreRewind(&store_));
    std::vector<DWORD> sizes;
    std::vector<BYTE> got;
    // The guard stops the loop after 100 reads if the store never returns an empty chunk.
    for (int guard = 0; guard < 100; ++guard) {
      const BYTE *pb = nullptr;
      DWORD cb = 0;
      EXPECT_TRUE(StoreReadChunk(&store_, &pb, &cb));
      sizes.push_back(cb);
      // An empty chunk ends the read and comes with a null pointer.
      if (!cb) {
        EXPECT_EQ(pb, nullptr);
        break;
      }
      got.insert(got.end(), pb, pb + cb);
    }
    EXPECT_EQ(got, data_);
    return sizes;
  }

  STORE_DESCRIPTOR store_{};
  std::vector<BYTE> data_;
};

TEST_F(Store, OneBlockHoldsExactlyItsData) {
  // 65528 bytes fill one block exactly. The next single byte opens a second block.
  Append(65528);
  EXPECT_EQ(Blocks(), 1);
  EXPECT_EQ(StoreLength(&store_), 65528u);
  Append(1);
  EXPECT_EQ(Blocks(), 2);
  EXPECT_EQ(Chunks(), (std::vector<DWORD>{65528, 1, 0}));
}

TEST_F(Store, ChunksOfALongStore) {
  Append(30000, 1);
  Append(40000, 2);
  // 30000 + 40000 = 70000 bytes read back as 65528 + 4472, so chunks follow the blocks, not the
  // appends.
  EXPECT_EQ(Chunks(), (std::vector<DWORD>{65528, 4472, 0}));
  // A second pass reads the same.
  EXPECT_EQ(Chunks(), (std::vector<DWORD>{65528, 4472, 0}));
}

TEST_F(Store, ClearKeepsAndReusesTheFirstBlock) {
  // 2 × 65528 + 10 bytes need three blocks.
  Append(65528 * 2 + 10);
  EXPECT_EQ(Blocks(), 3);
  STORE_BLOCK *pFirst = store_.pFirst;
  ASSERT_TRUE(StoreClear(&store_));
  EXPECT_EQ(Blocks(), 1);
  EXPECT_EQ(StoreLength(&store_), 0u);
  data_.clear();
  Append(100, 9);
  // The first block survives the clear and takes the new bytes.
  EXPECT_EQ(store_.pFirst, pFirst);
  EXPECT_EQ(Blocks(), 1);
  EXPECT_EQ(Chunks(), (std::vector<DWORD>{100, 0}));
}

// Blocks a store gives up serve the stores made after it: two stores filled at once
// from them each read back only their own bytes, and the store they came from is gone.
TEST(StoreBlocks, BlocksGivenUpServeLaterStoresApart) {
  STORE_DESCRIPTOR first{}, a{}, b{};
  ASSERT_TRUE(StoreInit(&first, STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0));
  std::vector<BYTE> old(STORE_BLOCK_DATA * 3, 0xEE);
  // The null written pointer is accepted here.
  ASSERT_TRUE(StoreAppend(&first, old.data(), static_cast<DWORD>(old.size()), nullptr));
  ASSERT_TRUE(StoreClear(&first));
  ASSERT_TRUE(StoreDestroy(&first));
  ASSERT_TRUE(StoreInit(&a, STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0));
  ASSERT_TRUE(StoreInit(&b, STORE_DESCRIPTOR_SPACE, nullptr, nullptr, 0));
  std::vector<BYTE> wantA, wantB;
  for (DWORD i = 0; i < 5; ++i) {
    std::vector<BYTE> pieceA(STORE_BLOCK_DATA - 3, static_cast<BYTE>(i));
    std::vector<BYTE> pieceB(STORE_BLOCK_DATA + 5, static_cast<BYTE>(0x80 + i));
    ASSERT_TRUE(StoreAppend(&a, pieceA.data(), static_cast<DWORD>(pieceA.size()), nullptr));
    ASSERT_TRUE(StoreAppend(&b, pieceB.data(), static_cast<DWORD>(pieceB.size()), nullptr));
    wantA.insert(wantA.end(), pieceA.begin(), pieceA.end());
    wantB.insert(wantB.end(), pieceB.begin(), pieceB.end());
  }
  for (auto [store, want] : {std::pair{&a, &wantA}, std::pair{&b, &wantB}}) {
    ASSERT_TRUE(StoreRewind(store));
    std::vector<BYTE> got;
    const BYTE *pb = nullptr;
    DWORD cb = 0;
    do {
      ASSERT_TRUE(StoreReadChunk(store, &pb, &cb));
      got.insert(got.end(), pb, pb + cb);
    } while (cb);
    EXPECT_TRUE(got == *want);
  }
  // Destroying the store left its pFirst null, even though its blocks went on to serve a and b.
  EXPECT_EQ(first.pFirst, nullptr);
  EXPECT_TRUE(StoreDestroy(&a));
  EXPECT_TRUE(StoreDestroy(&b));
}

TEST_F(Store, EmptyStore) {
  EXPECT_EQ(StoreLength(&store_), 0u);
  // An empty store reads back as a single zero-size chunk.
  EXPECT_EQ(Chunks(), (std::vector<DWORD>{0}));
  EXPECT_EQ(store_.dwValue, 0x1234u);
}

TEST(StoreDescriptor, SizeAndArguments) {
  EXPECT_EQ(StoreDescriptorSize(), 576u);
  STORE_DESCRIPTOR d{};
  DWORD needed = 0;
  // A 575-byte space fails with ERROR_INSUFFICIENT_BUFFER and reports the 576 bytes needed.
  EXPECT_FALSE(StoreInit(&d, 575, &needed, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 576u);
  EXPECT_FALSE(StoreDestroy(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(StoreLength(nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD written = 5;
  BYTE b = 1;
  EXPECT_FALSE(StoreAppend(nullptr, &b, 1, &written));
  // On failure the written count is reset from 5 to 0.
  EXPECT_EQ(written, 0u);
  // A destroyed (zeroed) descriptor is refused, not written through.
  EXPECT_FALSE(StoreAppend(&d, &b, 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
