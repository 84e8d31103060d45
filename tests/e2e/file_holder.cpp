// Holds a file open the way a viewer or a virus scanner does: read access,
// shared for reading only, so that nobody can write, rename or delete it while
// it is held.
//
//   file_holder PATH READY_EVENT RELEASE_EVENT
//
// Opens PATH, then sets the named event READY_EVENT and keeps the file open
// until the named event RELEASE_EVENT is set (ten minutes at the most). Exit
// code 0 after a release, 1 when the file or an event could not be opened, 2
// when no release came.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
  if (ready == nullptr || release == nullptr) return 1;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  SetEvent(ready);
  DWORD waited = WaitForSingleObject(release, 10 * 60 * 1000);
  CloseHandle(file);
  return waited == WAIT_OBJECT_0 ? 0 : 2;
}
