#include "power/UBorrow.h"

#include <algorithm>

bool TBorrow::KiwosValue(const std::string& Value) const {
  if (!FRecord) return false;
  // An earlier version kept only the user's value: any of Kiwo's values
  // stands for its own.
  if (FRecord->Kiwo.empty()) return FSlot->IsKiwoValue(Value);
  return std::find(FRecord->Kiwo.begin(), FRecord->Kiwo.end(), Value) != FRecord->Kiwo.end();
}

void TBorrow::Clear(const TSave& Save) {
  bool had = FRecord.has_value();
  FRecord.reset();
  FState = TBorrowState::Free;
  FTarget.clear();
  if (had) Save();
}

bool TBorrow::Borrow(const std::string& Target, const TSave& Save) {
  TSlotRead now = FSlot->Read();
  // Never borrow blind: what the user has must be known to be kept.
  if (now.Answer != TSlotAnswer::Done) return false;
  FLastSeen = now.Value;
  // Kiwo's value still in force: the user's value on record stands. Any
  // other value is the user's, chosen since if a record says otherwise.
  bool kiwos = KiwosValue(now.Value);
  std::string user = kiwos ? FRecord->User : now.Value;
  if (now.Value == Target && user == Target) {
    // Already in force by the user's own choice: nothing to keep.
    Clear(Save);
    FState = TBorrowState::Held;
    FTarget = Target;
    return true;
  }
  // On record before the switch, so that a kill right after it still lets
  // the next start put the user's value back; Kiwo's value in force now
  // stays on record with the new one until the new one holds.
  TBorrowRecord next{user, {Target}};
  if (kiwos && now.Value != Target) next.Kiwo.push_back(now.Value);
  std::optional<TBorrowRecord> previous = FRecord;
  TBorrowState previousState = FState;
  FRecord = next;
  FState = TBorrowState::Recording;
  if (FRecord != previous) {
    try {
      Save();
    } catch (...) {
      FRecord = previous;
      FState = previousState;
      throw;
    }
  }
  FTarget = Target;
  FLastWrite = now.Value == Target ? TSlotAnswer::Done : FSlot->Write(Target);
  if (FLastWrite == TSlotAnswer::Done) {
    FState = TBorrowState::Held;
    FLastSeen = Target;
    // What the record says beyond Kiwo's value in force, and a record of a
    // user whose own value is Kiwo's, are needed no more.
    if (user == Target) {
      FRecord.reset();
      Save();
    } else if (FRecord->Kiwo.size() > 1) {
      FRecord->Kiwo.resize(1);
      Save();
    }
    return true;
  }
  // Only what Kiwo changed goes back; what cannot go back stays owed.
  FState = TBorrowState::Owed;
  GiveBack(Save);
  return false;
}

bool TBorrow::GiveBack(const TSave& Save) {
  if (!FRecord) {
    FState = TBorrowState::Free;
    FTarget.clear();
    return true;
  }
  FState = TBorrowState::GivingBack;
  TSlotRead now = FSlot->Read();
  // A setting gone from Windows can never take the value back.
  if (now.Answer == TSlotAnswer::Gone) {
    Clear(Save);
    return true;
  }
  // Never give back blind: what is in force may be the user's.
  if (now.Answer != TSlotAnswer::Done) {
    FState = TBorrowState::Owed;
    return false;
  }
  FLastSeen = now.Value;
  // The user's value is there: made sure Windows applies it, and done.
  if (now.Value == FRecord->User) {
    if (FSlot->Apply() != TSlotAnswer::Done) {
      FState = TBorrowState::Owed;
      return false;
    }
    Clear(Save);
    return true;
  }
  // One the user chose since: theirs stands.
  if (!KiwosValue(now.Value)) {
    Clear(Save);
    return true;
  }
  if (!FSlot->CanWriteNow()) {
    FState = TBorrowState::Owed;
    return false;
  }
  TSlotAnswer written = FSlot->Write(FRecord->User);
  // Only for a record of Kiwo's exact value: a record an earlier version
  // left cannot tell Kiwo's value from the user's.
  std::optional<std::string> fallback = FSlot->Fallback();
  if (written == TSlotAnswer::Gone && fallback && !FRecord->Kiwo.empty()) {
    written = FSlot->Write(*fallback);
    // Nothing of the user's can go back, and Kiwo's value must not stay
    // without a record: owed, and asked for again.
    if (written == TSlotAnswer::Gone) written = TSlotAnswer::Unknown;
  }
  if (written == TSlotAnswer::Unknown) {
    FState = TBorrowState::Owed;
    return false;
  }
  // Done (applied and read back), or the user's value no longer exists.
  if (written == TSlotAnswer::Done) FLastSeen = FRecord->User;
  Clear(Save);
  return true;
}

void TBorrow::Follow(const TSave& Save) {
  if (FState == TBorrowState::Owed) {
    GiveBack(Save);
    return;
  }
  if (FState != TBorrowState::Held) return;
  // Windows may refuse one look: a second one before the tray is shown,
  // and the next tick after that.
  TSlotRead now = FSlot->Read();
  if (now.Answer == TSlotAnswer::Unknown) now = FSlot->Read();
  FFollowPending = now.Answer == TSlotAnswer::Unknown;
  if (FFollowPending) return;
  if (now.Answer == TSlotAnswer::Done) {
    FLastSeen = now.Value;
    if (now.Value == FTarget) return;
  }
  // The user (or Windows) put another value in force: it stands, and so
  // Kiwo's part ends with nothing written.
  Clear(Save);
}

void TBorrow::Load(const TBorrowRecord& Record) {
  FRecord = Record;
  FState = TBorrowState::Owed;
  FTarget.clear();
  FLastSeen.reset();
}

void TBorrow::Drop() {
  FRecord.reset();
  FState = TBorrowState::Free;
  FTarget.clear();
}

std::string TBorrow::KiwoInForce() const {
  if (FState == TBorrowState::Held) return FTarget;
  if (FState != TBorrowState::Owed || !FRecord) return std::string();
  // Not read since it was loaded: the record says what Kiwo left.
  if (!FLastSeen) return FRecord->Kiwo.size() == 1 ? FRecord->Kiwo[0] : std::string();
  return KiwosValue(*FLastSeen) ? *FLastSeen : std::string();
}
