/*
 * Keeps the state of the form, tray icon, timer and menu, and passes changes of the first three to
 * the backend. A component reaches the backend through its form and the application, so both must
 * outlive it. Setters store the new value before the call, because the backend is handed the
 * component itself. Events enter through Fire, Click and HandleEvent.
 */
#include "gui/UForms.h"

#include "common/UError.h"
#include "gui/UGuiBackend.h"

#include <algorithm>

TComponent::TComponent(TForm& Owner) : FOwner(Owner) {}

IGuiBackend& TComponent::Backend() const { return FOwner.Backend(); }

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  // An item not yet added has no siblings to unmark, so add it before marking it. Unmarking may
  // leave a group with none marked.
  if (!Value || !RadioItem || FParent == nullptr) return;
  for (TMenuItem* sibling : FParent->FItems) {
    if (sibling != this && sibling->RadioItem && sibling->GroupIndex == GroupIndex)
      sibling->FChecked = false;
  }
}

void TMenuItem::Add(TMenuItem* Item) {
  Item->FParent = this;
  FItems.push_back(Item);
}

void TMenuItem::Insert(std::size_t Index, TMenuItem* Item) {
  Item->FParent = this;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(std::min(Index, FItems.size())), Item);
}

void TMenuItem::Remove(TMenuItem* Item) {
  std::erase(FItems, Item);
  if (Item->FParent == this) Item->FParent = nullptr;
}

void TMenuItem::Click() {
  // An item with items of its own is a submenu and takes no click.
  if (!Enabled || !Visible || IsSeparator() || !FItems.empty()) return;
  if (OnClick) OnClick(this);
}

// NewItem uses FOwned, which must therefore stay declared before FRoot.
TPopupMenu::TPopupMenu(TForm& Owner) : TComponent(Owner), FRoot(NewItem()) {}

TMenuItem* TPopupMenu::NewItem() {
  FOwned.push_back(std::make_unique<TMenuItem>(*this));
  return FOwned.back().get();
}

TTrayIcon::TTrayIcon(TForm& Owner) : TComponent(Owner) {}

TTrayIcon::~TTrayIcon() {
  // The icon leaves the tray before its image is destroyed.
  Hide();
  if (FIcon != 0) Backend().DestroyIcon(FIcon);
}

void TTrayIcon::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  if (FVisible) Backend().TrayUpdate(*this);
}

void TTrayIcon::SetIcon(TIconHandle Handle) {
  TIconHandle old = FIcon;
  FIcon = Handle;
  if (FVisible) Backend().TrayUpdate(*this);
  // Released only after the tray shows the new image, so it never shows a
  // destroyed one.
  if (old != 0 && old != Handle) Backend().DestroyIcon(old);
}

void TTrayIcon::Show() {
  if (FVisible) return;
  FVisible = true;
  Backend().TrayShow(*this);
}

void TTrayIcon::Hide() {
  if (!FVisible) return;
  FVisible = false;
  Backend().TrayHide(*this);
}

void TTrayIcon::ShowBalloonHint() { Backend().TrayBalloon(*this, BalloonTitle, BalloonHint); }

TTimer::TTimer(TForm& Owner) : TComponent(Owner) {}

TTimer::~TTimer() {
  // Cleared first, so that the backend finds the timer stopped and not a running one about to
  // vanish.
  if (FEnabled) {
    FEnabled = false;
    Backend().TimerUpdate(*this);
  }
}

void TTimer::SetInterval(unsigned Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  Backend().TimerUpdate(*this);
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Backend().TimerUpdate(*this);
}

void TTimer::Fire() {
  // A tick that arrives after the timer was stopped is dropped.
  if (FEnabled && OnTimer) OnTimer(this);
}

TForm::TForm(TApplication& App) : FApp(App) {}

TForm::~TForm() {
  // The components go while the window still exists, since their destructors may call the backend.
  FreeComponents();
  if (FHandle != 0) Backend().DestroyFormWindow(*this, FHandle);
}

void TForm::CloseRequested() { FApp.Terminate(); }

IGuiBackend& TForm::Backend() const { return FApp.Backend(); }

TWindowHandle TForm::Handle() {
  if (FHandle == 0) FHandle = Backend().CreateFormWindow(*this);
  return FHandle;
}

// A vector does not promise in which order it destroys its elements, hence the popping. A second
// call finds nothing left.
void TForm::FreeComponents() {
  while (!FComponents.empty()) FComponents.pop_back();
}

TApplication::~TApplication() { FMainForm.reset(); }

void TApplication::Run() {
  // A Terminate during start-up keeps the loop from being entered at all.
  if (!FTerminated) FBackend.Run(*this);
}

void TApplication::Terminate() {
  if (FTerminated) return;
  FTerminated = true;
  FBackend.Terminate();
}

void TApplication::HandleEvent(TFunctionRef<void()> Handler) noexcept {
  try {
    Handler();
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(EKiwoError("Unexpected error"));
  }
}

void TApplication::ShowException(const std::exception& E) noexcept {
  // The error box is modal and pumps messages: a tick or a click arriving
  // meanwhile must not stack a second box on the first.
  if (FShowingError) return;
  FShowingError = true;
  // An exception from the box itself would end the program in this noexcept function; swallowed,
  // it still lets the flag be cleared.
  try {
    FBackend.ShowError(Title.empty() ? std::string("Kiwo") : Title, E.what());
  } catch (...) {
  }
  FShowingError = false;
}

TModalResult MessageDlg(TApplication& App, const std::string& Caption, const std::string& Msg,
                        TMsgDlgType DlgType, unsigned Buttons, int /*HelpCtx*/,
                        const std::vector<std::string>& Captions) {
  return App.Backend().MessageDlg(Caption, Msg, DlgType, Buttons, Captions);
}

bool OpenURL(TApplication& App, const std::string& Url) { return App.Backend().OpenURL(Url); }

TSheetField* TSheet::Field(std::size_t Index) {
  // With pages of 3 and 2 fields, Index 4 becomes 1 on the second page, its last field; Index 5
  // runs past both and gives null.
  for (TSheetPage& page : Pages) {
    if (Index < page.Fields.size()) return &page.Fields[Index];
    Index -= page.Fields.size();
  }
  return nullptr;
}

std::size_t TSheet::FieldCount() const {
  std::size_t count = 0;
  for (const TSheetPage& page : Pages) count += page.Fields.size();
  return count;
}
