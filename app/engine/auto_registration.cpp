#include "engine/auto_registration.h"

struct AutoRegistration::Impl {
  CErrMsg err;
};

AutoRegistration::AutoRegistration(EnvManager*, SystemOption*, CDatabaseEdit*, Prompts*, Clock*)
    : impl_(new Impl) {}
AutoRegistration::~AutoRegistration() { delete impl_; }
int AutoRegistration::ApplyRefusalQueue(RefusalOutcome*) { return 0; }
int AutoRegistration::LoadRegistrations(std::vector<std::vector<std::string>>* rows) {
  rows->clear();
  return 0;
}
int AutoRegistration::Register(const std::vector<int>&, const ConflictChooser&) { return 0; }
int AutoRegistration::Discard(const std::vector<int>&) { return 0; }
int AutoRegistration::DiscardWithoutAsking(const std::vector<int>&) { return 0; }
CErrMsg& AutoRegistration::GetErrMsg() { return impl_->err; }
