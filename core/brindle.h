// Brindle: the shared library of Lorwen. Including this header gives every
// public class of the library.
#pragma once

// Platform layer
#include "platform/date_time.h"
#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/text_codec.h"
#include "platform/user_prompt.h"
