#ifndef QUILLARY_PDFSTAMP_SOURCE_DAMAGE_H
#define QUILLARY_PDFSTAMP_SOURCE_DAMAGE_H

#include <vector>

class QPDFExc;

/*
 * Whether the warnings that qpdf recorded while reading a document say only that its
 * cross-reference table had to be rebuilt.
 *
 * A file whose table is broken (a wrong offset, a truncated tail without the table, a table
 * that does not parse) is read by qpdf from its objects as they stand in the file, which is
 * what every PDF viewer shows; qpdf reports the rebuild as a group of warnings: "file is
 * damaged", the reason, then "Attempting to reconstruct cross-reference table", and
 * problems with the trailer or a cross-reference stream name those objects. Any other
 * warning (an object or stream qpdf had to guess at, a page tree it had to mend) means that
 * the document itself is damaged, and a copy might not hold what the file holds.
 *
 * True for an empty list.
 */
bool onlyCrossReferenceRepairs(const std::vector<QPDFExc>& warnings);

#endif
