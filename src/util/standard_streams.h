// Standard input, output and error as the program finds them at start.
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so
// that the next file opened (the X connection, the cascade) cannot take
// the place of standard output or error and get the program's lines
// written into it. Runs before anything else opens a file.
void openClosedStandardDescriptors();

// Whether descriptor `fd` is the stream that JOURNAL_STREAM's value
// ("device:inode", as systemd sets it for a program whose output it
// takes into the journal) names. No value, or one that does not parse,
// names nothing.
bool isJournalStream(const char* journalStream, int fd);
// Whether standard output goes to the journal.
bool standardOutputIsJournal();
