// SPDX-License-Identifier: GPL-3.0-or-later
import { t } from "ttag";
import { useEffect, useState } from "preact/hooks";
import { formatDuration } from "../format";
import { leftToRight } from "../i18n";

/** A download that waits for the network, counting down to its next try. */
export function RetryLine({ at, error }: { at: number; error: string | null }) {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [at]);
  const time = leftToRight(formatDuration(Math.max(0, Math.ceil((at - now) / 1000))));
  // Translators: a download whose connection failed; ${ time } counts down, as in "0:08".
  const text = t`Connection lost · trying again in ${time}`;
  return (
    <p class="retry-line" title={error ?? undefined}>
      {text}
    </p>
  );
}
