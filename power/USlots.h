// The settings Kiwo borrows, each as a slot of the borrowing protocol: the
// active plan, the power mode of one source, the lid action of one source in
// one plan. A slot reads what Windows holds, writes and applies a value and
// reads it back; it keeps no state of the protocol's.
#pragma once

#include <string>

#include "power/UBorrow.h"
#include "power/UPowerOps.h"

// The active power plan, as its GUID's text.
class TPlanSlot final : public IBorrowSlot {
 public:
  explicit TPlanSlot(IPowerOps& Ops) : FOps(Ops) {}
  TSlotRead Read() override;
  // Gone: this PC has no such plan.
  TSlotAnswer Write(const std::string& Value) override;
  bool IsKiwoValue(const std::string& Value) const override;
  // Balanced, which every PC has.
  std::optional<std::string> Fallback() const override;

 private:
  IPowerOps& FOps;
};

// The power mode the user set for one source (Windows 10 1709 and later).
// Where Windows offers no setter per source, only the source in use can be
// read or written, and a change of source around a call makes its answer
// Unknown: a value read or set on the wrong source never counts.
class TModeSlot final : public IBorrowSlot {
 public:
  TModeSlot(IPowerOps& Ops, TPowerSource Source) : FOps(Ops), FSource(Source) {}
  TSlotRead Read() override;
  TSlotAnswer Write(const std::string& Value) override;
  bool CanWriteNow() override;
  bool IsKiwoValue(const std::string& Value) const override;
  // Windows applies Mode now on this source (the source in use).
  bool Applies(const TPowerGuid& Mode) { return Present() && ReadsBack(Mode) && Present(); }

 private:
  bool Present();
  bool ReadsBack(const TPowerGuid& Mode);
  IPowerOps& FOps;
  TPowerSource FSource;
};

// What closing the lid does on one source in one plan, as a decimal number.
// A write to the active plan is made active again, as Windows applies it
// only then; a write Windows did not apply is taken back.
class TLidSlot final : public IBorrowSlot {
 public:
  TLidSlot(IPowerOps& Ops, TPowerSource Source) : FOps(Ops), FSource(Source) {}
  void SetPlan(const TPowerGuid& Plan) { FPlan = Plan; }
  const TPowerGuid& Plan() const { return FPlan; }
  TSlotRead Read() override;
  TSlotAnswer Write(const std::string& Value) override;
  // The active plan made active again, which applies what it stores.
  TSlotAnswer Apply() override;
  bool IsKiwoValue(const std::string& Value) const override;

 private:
  TSlotAnswer WriteStored(std::uint32_t Value);
  IPowerOps& FOps;
  TPowerSource FSource;
  TPowerGuid FPlan{};
};

// Kiwo's own values, as slots write them.
std::string LidDoesNothingText();
