// HostMediumPrompter: a medium's disk-change questions put to the job's
// window (or console) through its host.
#pragma once

#include "jobs/JobHost.h"
#include "media/MediumPrompter.h"

class HostMediumPrompter : public MediumPrompter {
 public:
  explicit HostMediumPrompter(JobHost* host) : host_(host) {}
  int32 AskAboutMedium(const char* title, const char* text,
                       const std::vector<std::string>& buttons) override {
    return host_->AskToChangeMedium(title, text, buttons);
  }

 private:
  JobHost* host_;
};
