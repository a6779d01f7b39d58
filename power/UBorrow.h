// One protocol for every setting Kiwo borrows from Windows (the active plan,
// the power mode of each source, the lid action of each source): the value
// the user had goes on record before Kiwo's goes in force, and goes back
// only while Kiwo's exact value is still what Windows holds. Whatever the
// user or Windows chose since is theirs, and the record then simply ends.
//
// The states, as a borrow moves through them:
//   free -> recording (the record written first) -> held
//   held -> giving back -> free, or -> owed (Windows refused, could not say
//   what is in force, or did not apply the user's value: kept and retried)
// A record an earlier run left starts owed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/UFunctionRef.h"

enum class TBorrowState { Free, Recording, Held, GivingBack, Owed };

// What a slot reads or writes. Gone: the setting no longer exists (a plan
// deleted since): a record of it can never be acted on.
enum class TSlotAnswer { Done, Unknown, Gone };

struct TSlotRead {
  TSlotAnswer Answer = TSlotAnswer::Unknown;
  std::string Value;  // with Done
};

// The port of one borrowed setting. Values are texts in the slot's own
// canonical form, compared as they are.
class IBorrowSlot {
 public:
  virtual ~IBorrowSlot() = default;
  // The value in force now.
  virtual TSlotRead Read() = 0;
  // Puts Value in force, applying it where Windows needs that, and reads it
  // back: Done only once Windows holds it.
  virtual TSlotAnswer Write(const std::string& Value) = 0;
  // False while Windows offers no way to write this slot (the other source's
  // power mode on a PC without per-source setters): its record waits.
  virtual bool CanWriteNow() { return true; }
  // The value read is the one Windows applies: for a setting stored apart
  // from what is in force, a value written and never applied (a kill in
  // between) is applied now.
  virtual TSlotAnswer Apply() { return TSlotAnswer::Done; }
  // One of the values Kiwo ever sets here: how a record of an earlier
  // version, which did not keep Kiwo's exact value, is read.
  virtual bool IsKiwoValue(const std::string& Value) const = 0;
  // What goes back instead when the user's value no longer exists (a plan
  // deleted while Kiwo's was in force), so that Kiwo's does not stay.
  virtual std::optional<std::string> Fallback() const { return std::nullopt; }
};

// What goes on file: the user's value, and Kiwo's exact value (none for a
// record an earlier version wrote). While Kiwo moves from one of its values
// to another, both stand on record: a kill in between leaves either in force.
struct TBorrowRecord {
  std::string User;
  std::vector<std::string> Kiwo;
  friend bool operator==(const TBorrowRecord&, const TBorrowRecord&) = default;
};

class TBorrow {
 public:
  // Writes every record of the backend to the file; raises when it cannot.
  using TSave = TFunctionRef<void()>;

  explicit TBorrow(IBorrowSlot& Slot) : FSlot(&Slot) {}

  // Kiwo's Target in force, the user's value on record first. False when
  // Windows could not tell what is in force, or refused Target: then only
  // what Kiwo changed goes back (or stays owed). A save that raises leaves
  // both the record and Windows as they were.
  bool Borrow(const std::string& Target, const TSave& Save);
  // The user's value back where Kiwo's is still in force; a value the user
  // or Windows put there since stands. True once nothing is owed.
  bool GiveBack(const TSave& Save);
  // Held: is Kiwo's value still in force? A user's change ends the borrow
  // (the record goes, nothing is written). Owed: the give-back is retried.
  void Follow(const TSave& Save);
  // A record read from the file: owed until given back.
  void Load(const TBorrowRecord& Record);
  // A record this PC can never act on.
  void Drop();

  TBorrowState State() const { return FState; }
  // What the last write of Kiwo's value answered: Gone when Windows has no
  // such value (a plan this PC does not have).
  TSlotAnswer LastWrite() const { return FLastWrite; }
  // Held, and Windows would not say at the last look whether Kiwo's value
  // is still in force: worth another look soon.
  bool FollowPending() const { return FState == TBorrowState::Held && FFollowPending; }
  const std::optional<TBorrowRecord>& Record() const { return FRecord; }
  // Kiwo's value held now: the target while held, and while owed the value
  // Kiwo left in force (empty when Windows holds no value of Kiwo's).
  std::string KiwoInForce() const;

 private:
  bool KiwosValue(const std::string& Value) const;
  void Clear(const TSave& Save);

  IBorrowSlot* FSlot;
  TBorrowState FState = TBorrowState::Free;
  std::optional<TBorrowRecord> FRecord;
  // Held: Kiwo's value. Owed: what was in force at the last look.
  std::string FTarget;
  std::optional<std::string> FLastSeen;
  TSlotAnswer FLastWrite = TSlotAnswer::Done;
  bool FFollowPending = false;
};
