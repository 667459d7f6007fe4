// SPDX-License-Identifier: GPL-3.0-or-later
// One .po compiled as the page build compiles those of po/LINGUAS, for a
// catalogue the tests alone carry:
//   vite-node compile-catalogue.ts -- <input.po> <output.json>
import { readFileSync, writeFileSync } from "node:fs";
import { compileCatalogue } from "./catalogues";

const [input, output] = process.argv.slice(2).filter((arg) => arg !== "--");
if (!input || !output) throw new Error("usage: compile-catalogue.ts -- <input.po> <output.json>");
writeFileSync(output, JSON.stringify(compileCatalogue(readFileSync(input, "utf8"))));
