// libFuzzer target: MimeDecode, DecodeMailBody and the EML reader on any
// bytes. They must return, within the bounds of their buffers, with a tree
// no deeper than the nesting limit. Seeds: the mails under testdata/.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mime/eml_file_decoder.h"
#include "mime/mime_decode.h"

namespace {

int Walk(const MimeFormatStruct& m, int depth) {
  if (depth > MimeDecodeTool::kMaxDepth + 1) __builtin_trap();
  if (m.isMultipart && !m.body.empty()) __builtin_trap();
  int deepest = depth;
  for (const MimeFormatStruct& p : m.parts) {
    int d = Walk(p, depth + 1);
    if (d > deepest) deepest = d;
  }
  if (!m.isMultipart) {
    for (int encoding = 1; encoding <= 2; ++encoding) {
      // The C form into a buffer of exactly the documented size.
      std::vector<char> out(m.body.size() + 1);
      int length = -1;
      DecodeMailBody(m.body.c_str(), encoding, out.data(), length);
      if (length < 0 || static_cast<size_t>(length) > std::strlen(m.body.c_str())) __builtin_trap();
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  MimeDecodeTool tool;
  MimeFormatStruct message;
  int result = tool.MimeDecode(text, message);
  if (result != 0 && result != 1) __builtin_trap();
  Walk(message, 1);

  MimeFormatStruct copy;
  MimeDecodeTool::CopyMimeFormatStruct(copy, message);
  std::vector<MimeHeaderStruct> found;
  tool.GetHeaderInfo("content-type", found, copy);

  EmlFileDecoder eml;
  int emlResult = eml.EmlDecode(text);
  if (emlResult != result) __builtin_trap();
  if (emlResult == 0 && !(eml.GetSubject().empty() && eml.GetPlainText().empty() &&
                          eml.GetHtmlText().empty())) {
    __builtin_trap();
  }
  return 0;
}
