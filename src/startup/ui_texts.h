// Every text the setup program and its uninstaller show or log, byte for byte
// as the user reads it: window and message box captions, message boxes, the
// texts the code puts into dialogs, the switches' help and refusals, and the
// log's fixed phrases. A %s, %d or %lu is filled in where the text is used; a
// text named ...Format has them, and so does a log phrase with its fields.
// What the dialog templates show stays in resources/setup.rc.
#pragma once

// --- captions ---

// The installer's window and every box it shows; the welcome dialog's template
// has the same caption.
inline constexpr char InstallCaption[] = "Install";
// The uninstaller's window and the boxes it shows.
inline constexpr char UninstallCaption[] = "Uninstall";
// The question whether to abort a running setup.
inline constexpr char ConfirmCaption[] = "Confirm";

// --- switches ---

// The box /? shows.
inline constexpr char SwitchesHelpText[] =
    "Switches (case does not matter; - may stand for /):\n\n"
    "/VERYSILENT\tno window at all; the product is not started\n"
    "/SILENT\tonly the background and the progress\n"
    "/SUPPRESSMSGBOXES\tmessage boxes take their default answer\n"
    "/DIR=\"path\"\tthe installation directory, as given\n"
    "/S\tsame as /VERYSILENT /SUPPRESSMSGBOXES\n"
    "/D=path\tsame as /DIR; last, unquoted\n"
    "/LOG\ta log in the temporary folder\n"
    "/LOG=\"file\"\ta log in that file\n"
    "/NOCANCEL\tno Cancel during the installation\n"
    "/CURRENTUSER\tfor the current user only, where the setup offers it\n"
    "/ALLUSERS\tfor all users of the computer\n"
    "/ONETHREAD\tdecode the files on one thread\n"
    "/SP-, /NORESTART\taccepted, nothing to do\n\n"
    "Exit codes:\n\n"
    "0\tinstalled\n"
    "1\tcould not start (nothing was written)\n"
    "2\tcancelled before the installation\n"
    "4\tfailed during the installation, rolled back\n"
    "5\tcancelled during the installation, rolled back";
// A refused switch: the switch as given.
inline constexpr char UnknownSwitchFormat[] = "Unknown switch: %s";
inline constexpr char UnusableSwitchFormat[] = "The switch %s has no usable value.";
// The log /LOG asked for could not be made: its path, or DefaultLogPlace.
inline constexpr char LogNotCreatedFormat[] = "The log file %s could not be created.";
inline constexpr char DefaultLogPlace[] = "in the temporary folder";
// /DIR that cannot be used: the path as given.
inline constexpr char DeploymentDirRefusedFormat[] =
    "The installation directory %s cannot be used.  It must be a full path with a drive "
    "letter or a network share, short enough for every file of this program.";

// /CURRENTUSER and /ALLUSERS together.
inline constexpr char ScopeSwitchesConflictText[] =
    "The switches /CURRENTUSER and /ALLUSERS cannot be used together.";
// A switch asks for a scope the setup does not offer.
inline constexpr char MachineOnlySetupText[] =
    "This setup program installs for all users of the computer only.  /CURRENTUSER cannot be used.";
inline constexpr char UserOnlySetupText[] =
    "This setup program installs for the current user only.  /ALLUSERS cannot be used.";
// A switch asks for one scope and the product is installed in the other: its name.
inline constexpr char InstalledForAllUsersFormat[] =
    "%s is installed for all users of this computer.  Run the setup program with /ALLUSERS to "
    "update it.";
inline constexpr char InstalledForThisUserFormat[] =
    "%s is installed for the current user only.  Run the setup program with /CURRENTUSER to "
    "update it.";

// --- installer ---

// The choice of an install for this user or for all users: the product's name.
inline constexpr char ScopeChoiceFormat[] =
    "Install %s only for you, or for all users of this computer?  Installing for all users "
    "needs administrator rights.";
// The run with administrator rights that an install for all users needs.
inline constexpr char AllUsersNeedsRightsText[] =
    "Installing for all users of this computer needs administrator rights, which were not given.";
inline constexpr char ElevationFailedText[] =
    "This setup program could not be started with administrator rights.";

inline constexpr char TruncatedSetupText[] =
    "This setup program is truncated.  It's most likely that the download wasn't fully "
    "completed.  Please get a new copy.";
// A file that could not be written: its path.
inline constexpr char WriteFailedFormat[] =
    "This setup program could not write the file %s.  It's most likely that the disk is full "
    "or write-protected.  Please make room and run the setup program again.";
// A file whose name this system cannot hold, found before anything was written: its path.
inline constexpr char PathRefusedFormat[] =
    "This setup program cannot install the file %s on this computer: its name holds characters "
    "that this version of Windows cannot write, or its path is too long.  Nothing was installed.";
inline constexpr char WriteRefusedFormat[] =
    "This setup program could not write the file %s.  It is in use by another program, or you "
    "have no permission to change it.  Please close the program that uses it and run the setup "
    "program again.";
// A file to replace in use: path, holder, holder; and path alone when the
// holder is not known.
inline constexpr char FileInUseFormat[] =
    "The file %s is in use by %s and cannot be replaced.\n\nClose %s and click Retry, or click "
    "Cancel to stop the setup; the installed version stays as it was.";
inline constexpr char FileInUseUnknownFormat[] =
    "The file %s is in use by another program and cannot be replaced.\n\nClose that program and "
    "click Retry, or click Cancel to stop the setup; the installed version stays as it was.";
inline constexpr char AbortQuestionText[] = "The setup is not finished! Do you really want to abort?";
// Painted over the background while the whole-file check runs: percent.
inline constexpr char VerifyingFormat[] = "Verifying the setup program: %d%%";

// The welcome dialog's text: name, name, version (install, reinstall); name,
// name, installed version, this version (update, downgrade).
inline constexpr char WelcomeInstallFormat[] =
    "Welcome to the %s setup program.\n\nThis setup will install %s V%s on your "
    "computer, in the following directory:";
inline constexpr char WelcomeUpdateFormat[] =
    "Welcome to the %s setup program.\n\nThis setup will update %s from V%s to V%s on "
    "your computer, in the following directory:";
inline constexpr char WelcomeReinstallFormat[] =
    "Welcome to the %s setup program.\n\nThis setup will reinstall %s V%s on your "
    "computer, in the following directory:";
inline constexpr char WelcomeDowngradeFormat[] =
    "Welcome to the %s setup program.\n\nThis setup will replace %s V%s with the "
    "earlier V%s on your computer, in the following directory:";
inline constexpr char WelcomeHintText[] =
    "When you are ready to start installing the program, click Finish.";
// The folder browser's title: the product folder.
inline constexpr char BrowseTitleFormat[] =
    "Setup will create a '%s' subdirectory within the directory you choose.";
inline constexpr char DirectoryTooLongText[] =
    "The directory you chose is too long.  The files of this program would not fit in "
    "it.  Please choose a directory with a shorter path.";
// A product of folders whose longest installed path would not fit: that path
// as it would be (cut with "..." when very long).
inline constexpr char PathTooLongFormat[] =
    "The installation directory is too long for the files of this program.  The longest "
    "path would be %s, and paths may have at most 255 characters.  Please choose a "
    "directory with a shorter path.";
// The finish dialog's text: name, version, name, then the samples sentence
// (samples label, installation directory) or nothing.
inline constexpr char FinishFormat[] =
    "Setup is complete and %s V%s is now installed on your computer!\n\n%s is "
    "accessible through the Start Menu, under %s.\n\n%sClick Finish.";
inline constexpr char SamplesSentenceFormat[] = "Some %s can be found in %s\\Samples\n\n";
// The finish dialog's check box: the product name.
inline constexpr char RunProductFormat[] = "Run %s";
// The rollback dialog's line above the path.
inline constexpr char RemovingText[] = "Removing installed files:";

// --- uninstaller ---

// The confirmation: name, name.
inline constexpr char UninstallConfirmFormat[] =
    "Welcome to the %s uninstall program.\n\nThis program will remove all of the files, "
    "components and shortcuts that were installed on your computer by the %s setup "
    "program.\n\nIf you do not want to remove the software, then click on Cancel.";
// The finished dialog: name, version.
inline constexpr char UninstallDoneFormat[] =
    "The uninstall program has successfully removed the %s %s software from your "
    "computer.\n\nIf you would like to use this software again, you will need to run the "
    "setup program and re-install it.\n\nPress the OK button.";

// --- the log ---

// A failure: what, path, the error and ": " and the system's text when known.
inline constexpr char LogFailureErrorFormat[] = "%s: %s (Win32 error %lu%s%s)";

// The run's first and last lines and its message boxes.
inline constexpr char LogCommandLine[] = "Command line: %s";
inline constexpr char LogOptionsLine[] =
    "Options: verysilent=%d silent=%d suppressmsgboxes=%d nocancel=%d dir=%s log=%s";
inline constexpr char LogDefaultDir[] = "(default)";
inline constexpr char LogProgram[] = "Program: %s";
inline constexpr char LogProduct[] = "Product: %s version %s";
inline constexpr char LogBlockedLocale[] =
    "The system's locale is one this program does not run under; it ends here.";
inline constexpr char LogExitCode[] = "Exit code %d";
inline constexpr char LogMessageAnswered[] = "Message (%s, answered %s): %s";
inline constexpr char LogMessage[] = "Message (%s): %s";
inline constexpr char LogAnswered[] = "Answered %s";
inline constexpr char LogAnswerYes[] = "Yes";
inline constexpr char LogAnswerNo[] = "No";
inline constexpr char LogAnswerOk[] = "OK";
inline constexpr char LogAnswerCancel[] = "Cancel";
inline constexpr char LogAnswerRetry[] = "Retry";
inline constexpr char LogAnswerAbort[] = "Abort";
inline constexpr char LogAnswerIgnore[] = "Ignore";
inline constexpr char LogAnswerClosed[] = "(no answer)";

// The installer's course.
inline constexpr char LogThisProgram[] = "(this program)";
inline constexpr char LogNotAnArchive[] = "The setup program cannot be read as an archive";
inline constexpr char LogIntegrityMismatch[] =
    "The setup program's bytes do not match its integrity check";
inline constexpr char LogDirRefused[] = "Refused installation directory: %s";
inline constexpr char LogPathTooLong[] = "Installation directory too long: the longest path would be %s";
// The setup's file table could not be read: its status's words (TableStatusText).
inline constexpr char LogTableRefused[] = "The setup's file table is refused: %s";
inline constexpr char LogInstallDir[] = "Installation directory: %s";
// Whom the run installs for, and why: a LogScope* word and a LogScopeWhy* phrase.
inline constexpr char LogUninstallScope[] = "Uninstall key under %s: installed %s";
inline constexpr char LogProductNotStarted[] =
    "Not started: %s (it would have run with the setup's administrator rights)";
inline constexpr char LogScopeChosen[] = "The user chose: %s";
inline constexpr char LogElevating[] = "Starting %s with administrator rights: %s";
inline constexpr char LogElevatedEnded[] = "The run with administrator rights ended with exit code %lu";
inline constexpr char LogElevationDeclined[] = "The run with administrator rights was declined";
inline constexpr char LogElevationFailed[] = "Could not start the run with administrator rights";
inline constexpr char LogElevatedWithoutRights[] =
    "This run was started for administrator rights and has none: no further run is started";
inline constexpr char LogScopeFacts[] =
    "Scope: setting %s, NT family %d, administrator rights %d, installed for this user %d, for all users %d";
inline constexpr char LogScope[] = "Scope: %s (%s)";
inline constexpr char LogScopeSettingMachine[] = "machine";
inline constexpr char LogScopeSettingUser[] = "user";
inline constexpr char LogScopeSettingEither[] = "either";
inline constexpr char LogScopePerUser[] = "per user";
inline constexpr char LogScopePerMachine[] = "per machine";
inline constexpr char LogScopeElevate[] = "per machine, in a new run with administrator rights";
inline constexpr char LogScopeAsk[] = "the user chooses";
inline constexpr char LogScopeRefused[] = "refused";
inline constexpr char LogScopeWhySetting[] = "the setup's scope setting";
inline constexpr char LogScopeWhySwitch[] = "the switch";
inline constexpr char LogScopeWhyInstalled[] = "an update stays where the installed copy is";
inline constexpr char LogScopeWhyDefault[] = "the setup's default scope";
inline constexpr char LogScopeWhyNoPerUser[] =
    "Windows 95, 98 and ME have no per-user installs: installed for all users";
inline constexpr char LogScopeWhyNotOffered[] = "the switch asks for a scope this setup does not offer";
inline constexpr char LogScopeWhyOtherScope[] = "the product is installed in the other scope";
inline constexpr char LogWelcomeCancelled[] = "Cancelled by the user at the welcome dialog";
inline constexpr char LogInstallComplete[] = "Installation complete";
inline constexpr char LogInstallCancelled[] = "Installation cancelled by the user";
inline constexpr char LogRollingBack[] = "Rolling back";

// The installed copy.
inline constexpr char LogOrphanedFolder[] =
    "Orphaned uninstall key %s\\%s: its folder %s is gone; installing as on a clean machine";
inline constexpr char LogOrphanedUninstaller[] =
    "Orphaned uninstall key %s\\%s: its uninstaller %s is gone; installing as on a clean machine";
inline constexpr char LogCopyFound[] = "Installed copy found: %s V%s in %s%s";
inline constexpr char LogOtherView[] = " (the other registry view)";
inline constexpr char LogCopyTableUnknown[] =
    "The installed copy's file table is refused (%s): none of its files is removed";
inline constexpr char LogCopyTableOtherForm[] = "its names are code page 1252, this version's UTF-8";
inline constexpr char LogCopyFilesUnknown[] =
    "The installed copy's files are not known (%s): none of them is removed";
inline constexpr char LogUpdate[] = "Update from V%s to V%s";
inline constexpr char LogReinstall[] = "Reinstall of V%s";
inline constexpr char LogDowngrade[] = "Downgrade from V%s to V%s";
inline constexpr char LogOtherViewKeyRemoved[] =
    "Removed the earlier uninstall key of the other registry view HKLM\\%s";
inline constexpr char LogOtherViewKeyNotRemoved[] = "Could not remove the earlier uninstall key";
// Why the installed copy's record is not known (LogCopyFilesUnknown).
inline constexpr char RecordReadText[] = "its record was read";
inline constexpr char RecordCannotOpenText[] = "its uninstaller cannot be read";
inline constexpr char RecordNotASetupText[] = "its uninstaller is not a setup program";
inline constexpr char RecordMissingText[] = "its uninstaller holds no setup record";
inline constexpr char RecordUnknownLayoutText[] =
    "its setup record is damaged or of a layout this program does not know";

// The worker's files and folders. A failed file's line starts with its
// transfer status's words (TransferStatusText, archive/archive.h).
inline constexpr char LogCreatedFolder[] = "Created folder %s";
// A folder of the table could not be made: a file in its place, or refused.
inline constexpr char LogFolderNotCreated[] = "Could not create folder";
inline constexpr char LogFileInUse[] = "File in use: %s (held by %s)";
inline constexpr char LogUnnamedHolder[] = "a program the system does not name";
inline constexpr char LogInUseStops[] = "The file in use was not replaced: the setup stops";
inline constexpr char LogInstalledFile[] = "Installed %s (%lu bytes)";
inline constexpr char LogUnpackRun[] = "Unpack run: %s %s";
inline constexpr char LogUnpackEnded[] = "Unpack run ended";
inline constexpr char LogUnpackRunning[] = "Unpack run still running: going on";
inline constexpr char LogUnpackNotStarted[] = "Unpack run could not start";

// Shortcuts and the registry.
inline constexpr char LogShortcutSaved[] = "Shortcut %s -> %s";
inline constexpr char LogShortcutNotSaved[] = "Shortcut %s could not be saved (HRESULT 0x%08lx)";
inline constexpr char LogShortcutRemoved[] = "Removed shortcut %s";
inline constexpr char LogShortcutNotRemoved[] = "Could not remove shortcut";
inline constexpr char LogRegistryString[] = "Registry %s\\%s: %s = %s";
inline constexpr char LogRegistryDword[] = "Registry %s\\%s: %s = %lu (DWORD)";
inline constexpr char LogRegistryNotSet[] = "Registry value not set";
inline constexpr char LogRegistryRemoved[] = "Registry HKLM\\%s: %s removed";

// The journal and its rollback.
inline constexpr char LogJournalLinePassed[] = "Journal: passed over a line it cannot use: %s";
inline constexpr char LogRollbackDeleted[] = "Rollback: deleted";
inline constexpr char LogRollbackNotRemoved[] = "Rollback: could not remove";
inline constexpr char LogRollbackRestored[] = "Rollback: restored";
inline constexpr char LogRollbackNotRestored[] = "Rollback: could not restore";
inline constexpr char LogRollbackFolderRemoved[] = "Rollback: removed folder";
inline constexpr char LogBackupRemoved[] = "Removed backup %s";
inline constexpr char LogBackupAtRestart[] = "Backup scheduled for deletion at restart: %s";
inline constexpr char LogBackupNotRemoved[] = "Could not remove backup";
inline constexpr char LogJournalRemoved[] = "Removed journal %s";
inline constexpr char LogJournalNotRemoved[] = "Could not remove journal";
inline constexpr char LogJournalFound[] = "Journal found: %s; an earlier run did not end";
inline constexpr char LogJournalUnknown[] =
    "Journal of a format this program does not know, left as it is: %s";
inline constexpr char LogEarlierRunCommitted[] =
    "The earlier run had completed its copy: removing its backups";
inline constexpr char LogEarlierRunRollingBack[] = "Rolling back the earlier run";

// Closing the product's running copies.
inline constexpr char LogRunningCopyAsked[] = "Running copy found (window class %s, process %lu): asked it to quit";
inline constexpr char LogRunningCopyClosed[] = "Running copies closed";
inline constexpr char LogRunningCopyStays[] =
    "A running copy did not quit (window class %s, process %lu); going on without closing it";

// Removal.
inline constexpr char LogRemoved[] = "Removed %s";
inline constexpr char LogNotRemoved[] = "Could not remove";
inline constexpr char LogRemovedAtRestart[] = "In use, scheduled for deletion at restart: %s";
inline constexpr char LogFolderRemoved[] = "Removed folder %s";
inline constexpr char LogKeyRemoved[] = "Removed registry key %s\\%s";
inline constexpr char LogKeyNotRemoved[] = "Could not remove registry key";
inline constexpr char LogConfirmCancelled[] = "Cancelled by the user at the confirmation";
inline constexpr char LogRemovalComplete[] =
    "Removal complete; the self-removal batch deletes the uninstaller and its folder";
