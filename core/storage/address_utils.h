// Splitting of Japanese addresses, postal codes and telephone numbers into
// the fields of the customer record.
#pragma once

#include <string>

// Splits off the prefecture: 北海道, 大阪府, 京都府, 東京都 or one of the 43
// prefectures ending in 県, when the address begins with it (up to the first
// 道, 府, 都 or 県). `rest` is the text after it; without a prefecture the
// prefecture is empty and `rest` the whole address.
void vel_divide_address(std::string address, std::string& prefecture, std::string& rest);

// Removes the "-"; with fewer than 4 characters left, `first` is the whole
// input and `second` empty; otherwise the first 3 characters and the rest.
void vel_divide_zipcode(std::string code, std::string& first, std::string& second);

// Splits at the first "-" (later ones stay in `second`); without a dash
// `first` is empty and `second` the whole number.
void vel_divide_telephone(std::string number, std::string& first, std::string& second);
