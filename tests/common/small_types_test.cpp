// The small stand-ins for std::function and std::map that keep kiwo.exe
// small: they must behave as what they replace where Kiwo relies on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/UFlatMap.h"
#include "common/UFunctionRef.h"

namespace {
int Twice(TFunctionRef<int(int)> F, int X) { return F(F(X)); }

TEST(SmallTypesTest, AFunctionRefCallsWhatItWasGivenWithItsState) {
  int calls = 0;
  auto addOne = [&calls](int X) {
    ++calls;
    return X + 1;
  };
  EXPECT_EQ(Twice(addOne, 5), 7);
  EXPECT_EQ(calls, 2);
  // A std::function passed on is called, not copied.
  std::function<int(int)> doubled = [](int X) { return X * 2; };
  EXPECT_EQ(Twice(doubled, 3), 12);
}

TEST(SmallTypesTest, ACallbackKeepsItsLambdaAcrossCopiesAndAnEmptyOneDoesNothing) {
  int total = 0;
  TCallback<void(int)> add = [&total](int X) { total += X; };
  TCallback<void(int)> copy = add;
  add = nullptr;
  EXPECT_FALSE(add);
  add(100);  // empty: nothing happens
  ASSERT_TRUE(copy);
  copy(2);
  copy(3);
  EXPECT_EQ(total, 5);
  TCallback<bool()> empty;
  EXPECT_FALSE(empty());
}

TEST(SmallTypesTest, AFlatMapFindsInsertsAndErasesAsAnOrderedMap) {
  TFlatMap<int, std::unique_ptr<std::string>> map;
  for (int key : {30, 10, 20}) map[key] = std::make_unique<std::string>(std::to_string(key));
  std::string order;
  for (const auto& [key, value] : map) order += *value + " ";
  EXPECT_EQ(order, "10 20 30 ");
  EXPECT_EQ(map.count(20), 1u);
  EXPECT_EQ(map.count(25), 0u);
  EXPECT_EQ(map.find(25), map.end());
  // operator[] on a key present gives its value, not a new one.
  EXPECT_EQ(*map[10], "10");
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.erase(20), 1u);
  EXPECT_EQ(map.erase(20), 0u);
  map.erase(map.find(10));
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(*map.begin()->second, "30");
  map.clear();
  EXPECT_TRUE(map.empty());
}
}  // namespace
