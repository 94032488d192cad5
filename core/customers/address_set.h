// The set of mail addresses an import merges into: lower-cased address to
// the row of the first customer holding it.
//
// 1000 buckets, an address's bucket being the sum of its first 16 bytes
// modulo 1000, as the imports have always spread them; each bucket is a hash
// map of its own, so a lookup stays constant however many customers there
// are and an import of n lines stays linear in n.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class AddressSet {
 public:
  AddressSet();

  // The row stored for `lowerAddress`, or -1.
  int Find(const std::string& lowerAddress) const;
  // Stores `row` for `lowerAddress` unless the address is already there
  // (the first customer with an address is the one an update finds).
  void Add(const std::string& lowerAddress, int row);

  static int Bucket(const std::string& lowerAddress);

 private:
  std::vector<std::unordered_map<std::string, int>> buckets_;
};
