# ctest -j starts the tests of higher COST first, and a fresh build has no
# times of earlier runs to go by: the longest GUI tests are named here so
# that none of them starts last and keeps the whole run waiting.
# (Read by ctest after the discovered tests; a name no longer there is
# passed over.)
set(quilmera_long_gui_tests
    FullDiskGui.APassPartlyRefusedIsReadAgainAtTheNextStart
    FullDiskGui.WhatComesWhileTheDiskIsFullIsStoredOnceThereIsRoom
    CaptureGui.AnEditDuringItsPageIsKept
    CaptureGui.AStuckVoiceNoteDownloadGivesWayToTheNextNotes
    CaptureGui.WhatCameWhileClosedIsReadAtTheNextStart
    CaptureGui.VoiceNotesLeftQueuedAreFetchedByTheNextDocument
    CaptureGui.WaitsForWhatsAppThenReadsOnItsOwnTimers
    CaptureGui.FirstFullReadStoresTheWholeHistory
    CaptureGui.AKilledAppLeavesNoTranscriptionBehind
    CaptureGui.AMessageFromTheFutureHidesNothingAfterARestart
    CaptureGui.IncrementalPassesLiveMessagesAndHooks
    GtkServices.StoresShareCookiesByIdentifierAndKeepThem
    FollowUpViewOfAFilledStore.DueDateEditorUnderTheMouseAndKeys
    GtkShell.WindowMainShellPageAndBridge
    ShellPage.TerminalTabRunsZshStreamsOutputAndEndsOnClose
    ShellPage.KeysStayInTheClickedViewWhenTheWindowComesBack
    NotificationFlood.APageShowsAFewThenItsLatestAndItsNextComesAtOnceEveryOneCountedAndTheLogInBudget)
set_tests_properties(${quilmera_long_gui_tests} PROPERTIES COST 100)
