/*
 * Holds the fixed table of the 90 option elements, each a name, a kind and a default text, and
 * answers lookups by element number. A row's position in the array is its element number, so a new
 * row can only go at the end, and moving a row shifts every later number. kCount is taken from the
 * array itself and checked at compile time, so the table and the record size cannot drift apart
 * silently. GetSystemOptionDefault returns a reference into static storage. For any number outside
 * 0..89 it returns one shared empty row, so callers always get a usable row and need no null
 * check.
 */
#include "storage/system_option_defaults.h"

namespace {

// Element number = position. The defaults are those of a newly created
// environment; the attribute names are what the user sees until renamed.
const SystemOptionDefault kDefaults[] = {
    {"sender_address", SO_TYPE_TEXT, ""},  // 0
    {"pop3_server", SO_TYPE_TEXT, ""},  // 1
    {"pop3_port", SO_TYPE_NUMBER, "110"},  // 2
    {"receive_server_type", SO_TYPE_NUMBER, "0"},  // 3
    {"pop3_user", SO_TYPE_TEXT, ""},  // 4
    {"pop3_password", SO_TYPE_TEXT, ""},  // 5
    {"save_pop3_password", SO_TYPE_FLAG, "Y"},  // 6
    {"delete_received_mail", SO_TYPE_FLAG, "N"},  // 7
    {"smtp_server", SO_TYPE_TEXT, ""},  // 8
    {"smtp_port", SO_TYPE_NUMBER, "25"},  // 9
    {"smtp_time_zone", SO_TYPE_TEXT, ""},  // 10
    {"update_recipients_on_edit", SO_TYPE_FLAG, "N"},  // 11
    {"update_recipients_on_send", SO_TYPE_FLAG, "N"},  // 12
    {"update_recipients_on_address_list", SO_TYPE_FLAG, "N"},  // 13
    {"extra_attribute_name_a", SO_TYPE_TEXT, "拡張属性A"},  // 14
    {"extra_attribute_name_b", SO_TYPE_TEXT, "拡張属性B"},  // 15
    {"extra_attribute_name_c", SO_TYPE_TEXT, "拡張属性C"},  // 16
    {"extra_attribute_name_d", SO_TYPE_TEXT, "拡張属性D"},  // 17
    {"extra_attribute_name_e", SO_TYPE_TEXT, "拡張属性E"},  // 18
    {"extra_attribute_name_f", SO_TYPE_TEXT, "拡張属性F"},  // 19
    {"extra_attribute_name_g", SO_TYPE_TEXT, "拡張属性G"},  // 20
    {"extra_attribute_name_h", SO_TYPE_TEXT, "拡張属性H"},  // 21
    {"extra_attribute_name_i", SO_TYPE_TEXT, "拡張属性I"},  // 22
    {"extra_attribute_name_j", SO_TYPE_TEXT, "拡張属性J"},  // 23
    {"extra_attribute_name_k", SO_TYPE_TEXT, "拡張属性K"},  // 24
    {"extra_attribute_name_l", SO_TYPE_TEXT, "拡張属性L"},  // 25
    {"extra_attribute_name_m", SO_TYPE_TEXT, "拡張属性M"},  // 26
    {"extra_attribute_name_n", SO_TYPE_TEXT, "拡張属性N"},  // 27
    {"extra_attribute_name_o", SO_TYPE_TEXT, "拡張属性O"},  // 28
    {"extra_attribute_name_p", SO_TYPE_TEXT, "拡張属性P"},  // 29
    {"extra_attribute_name_q", SO_TYPE_TEXT, "拡張属性Q"},  // 30
    {"extra_attribute_name_r", SO_TYPE_TEXT, "拡張属性R"},  // 31
    {"extra_attribute_name_s", SO_TYPE_TEXT, "拡張属性S"},  // 32
    {"extra_attribute_name_t", SO_TYPE_TEXT, "拡張属性T"},  // 33
    {"extra_attribute_type_a", SO_TYPE_NUMBER, "0"},  // 34
    {"extra_attribute_type_b", SO_TYPE_NUMBER, "0"},  // 35
    {"extra_attribute_type_c", SO_TYPE_NUMBER, "0"},  // 36
    {"extra_attribute_type_d", SO_TYPE_NUMBER, "0"},  // 37
    {"extra_attribute_type_e", SO_TYPE_NUMBER, "0"},  // 38
    {"extra_attribute_type_f", SO_TYPE_NUMBER, "0"},  // 39
    {"extra_attribute_type_g", SO_TYPE_NUMBER, "0"},  // 40
    {"extra_attribute_type_h", SO_TYPE_NUMBER, "0"},  // 41
    {"extra_attribute_type_i", SO_TYPE_NUMBER, "0"},  // 42
    {"extra_attribute_type_j", SO_TYPE_NUMBER, "0"},  // 43
    {"extra_attribute_type_k", SO_TYPE_NUMBER, "0"},  // 44
    {"extra_attribute_type_l", SO_TYPE_NUMBER, "0"},  // 45
    {"extra_attribute_type_m", SO_TYPE_NUMBER, "0"},  // 46
    {"extra_attribute_type_n", SO_TYPE_NUMBER, "0"},  // 47
    {"extra_attribute_type_o", SO_TYPE_NUMBER, "0"},  // 48
    {"extra_attribute_type_p", SO_TYPE_NUMBER, "0"},  // 49
    {"extra_attribute_type_q", SO_TYPE_NUMBER, "0"},  // 50
    {"extra_attribute_type_r", SO_TYPE_NUMBER, "0"},  // 51
    {"extra_attribute_type_s", SO_TYPE_NUMBER, "0"},  // 52
    {"extra_attribute_type_t", SO_TYPE_NUMBER, "0"},  // 53
    {"resend_on_error", SO_TYPE_FLAG, "N"},  // 54
    {"reserved_55", SO_TYPE_TEXT, ""},  // 55
    {"reserved_flag_56", SO_TYPE_FLAG, "Y"},  // 56
    {"reserved_57", SO_TYPE_TEXT, ""},  // 57
    {"reserved_port_58", SO_TYPE_NUMBER, "110"},  // 58
    {"reserved_setting_59", SO_TYPE_NUMBER, "0"},  // 59
    {"reserved_60", SO_TYPE_TEXT, ""},  // 60
    {"reserved_61", SO_TYPE_TEXT, ""},  // 61
    {"reserved_flag_62", SO_TYPE_FLAG, "Y"},  // 62
    {"reserved_flag_63", SO_TYPE_FLAG, "N"},  // 63
    {"reserved_flag_64", SO_TYPE_FLAG, "Y"},  // 64
    {"resend_max_count", SO_TYPE_NUMBER, "3"},  // 65
    {"resend_interval_minutes", SO_TYPE_NUMBER, "60"},  // 66
    {"request_read_receipt", SO_TYPE_FLAG, "N"},  // 67
    {"reserved_flag_68", SO_TYPE_FLAG, "Y"},  // 68
    {"dialup_auto", SO_TYPE_FLAG, "N"},  // 69
    {"dialup_entry", SO_TYPE_TEXT, ""},  // 70
    {"dialup_user", SO_TYPE_TEXT, ""},  // 71
    {"dialup_password", SO_TYPE_TEXT, ""},  // 72
    {"dialup_save_account", SO_TYPE_FLAG, "Y"},  // 73
    {"dialup_hang_up_after_send", SO_TYPE_FLAG, "Y"},  // 74
    {"dialup_time_window", SO_TYPE_FLAG, "N"},  // 75
    {"dialup_window_start_hour", SO_TYPE_NUMBER, "0"},  // 76
    {"dialup_window_start_minute", SO_TYPE_NUMBER, "0"},  // 77
    {"dialup_window_end_hour", SO_TYPE_NUMBER, "0"},  // 78
    {"dialup_window_end_minute", SO_TYPE_NUMBER, "0"},  // 79
    {"signature", SO_TYPE_TEXT, ""},  // 80
    {"insert_signature", SO_TYPE_FLAG, "N"},  // 81
    {"sender_name", SO_TYPE_TEXT, ""},  // 82
    {"reserved_83", SO_TYPE_TEXT, ""},  // 83
    {"reserved_84", SO_TYPE_TEXT, ""},  // 84
    {"reserved_85", SO_TYPE_TEXT, ""},  // 85
    {"reserved_86", SO_TYPE_TEXT, ""},  // 86
    {"reserved_87", SO_TYPE_TEXT, ""},  // 87
    {"reserved_88", SO_TYPE_TEXT, ""},  // 88
    {"layout_mark", SO_TYPE_TEXT, "Y2"},  // 89
};

// The count comes from the array's size rather than a written number, so adding or deleting a row
// changes kCount and trips the assert below.
constexpr int kCount = static_cast<int>(sizeof kDefaults / sizeof kDefaults[0]);
// The build fails if the table no longer has exactly 90 rows, e.g. 89 after a row was deleted; the
// loader rejects 89- and 91-field files, so the table must match that size.
static_assert(kCount == 90, "an options record has 90 elements");

// The shared row for out-of-range numbers: empty name and value, text kind. It has static storage,
// so a reference to it stays valid for the whole program.
const SystemOptionDefault kOutside = {"", SO_TYPE_TEXT, ""};

}  // namespace

// Always gives kCount, which the assert above fixes at 90.
int SystemOptionElementCount() { return kCount; }

// The returned reference points into static storage; the row lives as long as the program and must
// not be freed or modified.
const SystemOptionDefault& GetSystemOptionDefault(int index) {
  // Both bounds are checked, so -1 and 90 get kOutside instead of reading outside the array; e.g.
  // index 89 passes and yields the row whose value is Y2.
  if (index < 0 || index >= kCount) return kOutside;
  return kDefaults[index];
}
