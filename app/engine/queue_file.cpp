/*
 * Converts between QueueRows and the data-file table, cutting or padding every row to a fixed
 * field count in both directions.
 */
#include "engine/queue_file.h"

#include "platform/file_system.h"
#include "storage/base_record_structer.h"

int LoadQueueRows(const std::string& path, int fields, QueueRows* rows) {
  rows->clear();
  if (!FileExists(path.c_str())) return 0;
  BaseRecordStructer table;
  int loaded = table.LoadCSVFile(path.c_str());
  // LoadCSVFile returns -2 for an empty file, which counts as an empty queue.
  if (loaded == -2) return 0;  // empty file: empty queue
  if (loaded != 0) return -1;
  rows->reserve(table.GetRecordNumber());
  for (int r = 0; r < table.GetRecordNumber(); ++r) {
    std::vector<std::string> row(fields);
    // Columns past the table's element count stay empty, and columns past `fields` are ignored.
    for (int e = 0; e < fields && e < table.GetElementNumber(); ++e)
      row[e] = table.GetStringElement(e, r);
    rows->push_back(std::move(row));
  }
  return 0;
}

int SaveQueueRows(const std::string& path, int fields, const QueueRows& rows) {
  BaseRecordStructer table;
  table.SetElementNumber(fields);
  std::vector<const char*> ptrs(fields);
  static const std::string kEmpty;
  for (const auto& row : rows) {
    for (int e = 0; e < fields; ++e)
      ptrs[e] = e < static_cast<int>(row.size()) ? row[e].c_str() : kEmpty.c_str();
    if (table.InsertString(ptrs.data()) != 1) return -1;
  }
  // SaveCSVFileCompel signals success with 1.
  return table.SaveCSVFileCompel(path.c_str()) == 1 ? 0 : -1;
}
