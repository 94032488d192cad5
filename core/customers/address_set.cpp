/*
 * Spreads lower-cased addresses over 1000 unordered maps chosen by Bucket. Find and Add both pick
 * the map with Bucket, so callers must pass the same lower-cased form each time.
 */
#include "customers/address_set.h"

namespace {
constexpr int kBuckets = 1000;
constexpr size_t kHashBytes = 16;
}  // namespace

AddressSet::AddressSet() : buckets_(kBuckets) {}

int AddressSet::Bucket(const std::string& lowerAddress) {
  unsigned sum = 0;
  for (size_t i = 0; i < kHashBytes && i < lowerAddress.size(); ++i) {
    sum += static_cast<unsigned char>(lowerAddress[i]);
  }
  return static_cast<int>(sum % kBuckets);
}

int AddressSet::Find(const std::string& lowerAddress) const {
  const auto& bucket = buckets_[Bucket(lowerAddress)];
  auto it = bucket.find(lowerAddress);
  return it == bucket.end() ? -1 : it->second;
}

void AddressSet::Add(const std::string& lowerAddress, int row) {
  // emplace leaves an existing entry in place, so the first row stored for an address wins.
  buckets_[Bucket(lowerAddress)].emplace(lowerAddress, row);
}
