// Kiwo's own exception: a message, and nothing of the standard library's
// exception family, whose string type alone would add its own copy of the
// string code to each program.
#pragma once

#include <exception>
#include <string>
#include <utility>

class EKiwoError : public std::exception {
 public:
  explicit EKiwoError(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};
