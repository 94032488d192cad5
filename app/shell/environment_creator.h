// EnvironmentCreator: the checks and questions of the new-environment
// dialog, and the making of a new environment.
//
// An environment is a data folder <location>/<name>/ (systemoption.dat with
// the default options, DB/, MAIL/, EXTRACT/ with their empty lists and
// counters) and the empty marker <location>/<name>.env beside it. The
// marker is written last, so a failure never leaves a marker that points at
// a broken environment.
//
// An existing environment of the same name is replaced only after two
// confirmations, and never while it is open here or another process holds
// it.
#pragma once

#include <string>

class Prompts;
class EnvironmentSession;

class EnvironmentCreator {
 public:
  // `session`: the process's open environment, if any (to refuse replacing
  // it).
  explicit EnvironmentCreator(Prompts& prompts, const EnvironmentSession* session = nullptr);

  // 0 acceptable; -4 the name is empty, holds one of \ / : * < > | . or ends
  // in a blank; -3 the location is no acceptable folder name; -5 the marker
  // or the data folder exists already; -1 the location does not exist.
  static int ValidateNewEnvironment(const std::string& name, const std::string& location);

  // Writes the new environment: 0 made, -1 failed (what was written stays).
  static int CreateEnvironment(const std::string& name, const std::string& location);

  // The OK button of the dialog: validates, asks what the result calls for,
  // creates and tells the outcome. 1 made (*marker_path set); 0 refused or
  // failed (told); -1 the user answered No. The dialog stays open unless 1.
  int Confirm(const std::string& name, const std::string& location, std::string* marker_path);

  // <location>/<name>.env.
  static std::string MarkerPathFor(const std::string& name, const std::string& location);
  // Where the dialog's location starts: the program's settings folder
  // followed by "DATA".
  static std::string DefaultLocation();

 private:
  int CreateAndTell(const std::string& name, const std::string& location, unsigned failure_icon,
                    std::string* marker_path);
  int RefuseReplacing(const std::string& name, const std::string& location);

  Prompts& prompts_;
  const EnvironmentSession* session_;
};
