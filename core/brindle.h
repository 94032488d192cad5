// Brindle: the shared library of Lorwen. Including this header gives every
// public class of the library.
#pragma once

// Platform layer: dates, files, locks, processes, prompts, sockets
#include "platform/date_time.h"
#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/named_mutex.h"
#include "platform/precise_clock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/text_codec.h"
#include "platform/user_prompt.h"

// Core records and storage
#include "storage/address_utils.h"
#include "storage/base_record_structer.h"
#include "storage/csv_read.h"
#include "storage/csv_scramble.h"
#include "storage/csv_write.h"
#include "storage/date_utils.h"
#include "storage/directory.h"
#include "storage/env_manager.h"
#include "storage/err_msg.h"
#include "storage/file_history.h"
#include "storage/ini_manager.h"
#include "storage/kana_convert.h"
#include "storage/log_writer.h"
#include "storage/sequencer.h"
#include "storage/sjis_char.h"
#include "storage/system_option.h"
#include "storage/system_option_defaults.h"
#include "storage/text_checks.h"
#include "storage/text_utils.h"
#include "storage/version_info.h"

// Customer database
#include "customers/customer_file.h"
#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "customers/db_backup.h"
#include "customers/element_rules.h"

// Mail store
#include "mailstore/extract_action.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_match.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/extract_run.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_paths.h"
#include "mailstore/mail_state.h"
#include "mailstore/mail_writer.h"
#include "mailstore/one_mail_maker.h"
#include "mailstore/term_type.h"
#include "mailstore/vel_email.h"

// Message composition and MIME
#include "mime/base64.h"
#include "mime/eml_file_decoder.h"
#include "mime/eml_file_encoder.h"
#include "mime/html_mail_encoder.h"
#include "mime/kcode.h"
#include "mime/mail_word_insert.h"
#include "mime/mime_decode.h"
#include "mime/mime_header.h"

// Mail transport
#include "transport/mail_pop.h"
#include "transport/mail_send.h"
#include "transport/socket_support.h"
#include "transport/vel_md5_encoder.h"

// Returned-mail analysis
#include "analysis/mail_analyzer.h"
#include "analysis/mail_date.h"
