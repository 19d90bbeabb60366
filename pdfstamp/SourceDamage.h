#ifndef QUILLARY_PDFSTAMP_SOURCE_DAMAGE_H
#define QUILLARY_PDFSTAMP_SOURCE_DAMAGE_H

#include <vector>

class QPDFExc;

/*
 * Whether the warnings that qpdf recorded while reading a document name only repairs that
 * lose nothing: faults that qpdf mends the one way every PDF viewer reads them, so that a
 * copy holds exactly what the file shows. The one rule for inspection, preview and export.
 *
 * Repairs that lose nothing:
 *  - a rebuilt cross-reference table (a wrong offset, a truncated tail without the table, a
 *    table that does not parse): qpdf then reads the objects as they stand in the file, and
 *    reports the rebuild as a group of warnings: "file is damaged", the reason, then
 *    "Attempting to reconstruct cross-reference table"; problems with the trailer or a
 *    cross-reference stream name those objects;
 *  - a trailer whose /Size is not one plus the highest object number: only the table's
 *    reader uses it, and every object is found all the same;
 *  - a `stream` keyword followed by a carriage return alone rather than an end of line:
 *    the data starts after it, and a stream whose length is also wrong gets a warning of
 *    its own;
 *  - a page held directly in a /Kids array rather than as an object of its own: qpdf makes
 *    it one, and a kid that is no page gets a warning of its own.
 *
 * Any other warning (an object or stream qpdf had to guess at, a stream whose data ends
 * before its length, a page tree it had to mend otherwise) means that the document itself is
 * damaged, and a copy might not hold what the file holds.
 *
 * True for an empty list.
 */
bool onlyLosslessRepairs(const std::vector<QPDFExc>& warnings);

#endif
