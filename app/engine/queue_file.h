// Reading and writing the small tables of the receive side (the two request
// queues, the processed-message set, the receive journal) as rows of text
// fields in the data-file format.
#pragma once

#include <string>
#include <vector>

using QueueRows = std::vector<std::vector<std::string>>;

// Loads `path` into `rows`, each padded or cut to `fields` fields. A missing
// or empty file gives no rows and 0; a file that is not a table gives -1
// (rows empty).
int LoadQueueRows(const std::string& path, int fields, QueueRows* rows);
// Replaces `path` atomically by `rows` (each padded or cut to `fields`); an
// empty table writes an empty file. 0 or -1 (the old file stays whole).
int SaveQueueRows(const std::string& path, int fields, const QueueRows& rows);
