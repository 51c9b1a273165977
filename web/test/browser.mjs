// What the page's browser test and its benchmark share: Debian's Chromium started headless
// through playwright-core with a fresh profile, every request the page makes recorded, and
// the peak memory of the page's renderer read from /proc.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

export const pageUrl = process.env.VOK_PAGE_URL || 'http://127.0.0.1:8017/';

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
  } catch {
    return '/usr/bin/chromium';
  }
}

// A browser with a fresh profile of its own; close() removes the profile.
export async function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vok-web-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    acceptDownloads: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    profile,
    async close() {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}

// Opens the page in a new tab; `requests` collects the URL of every request it makes.
export async function openPage(browser) {
  const page = await browser.context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  const dialogs = [];
  page.on('dialog', async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.vokTest && window.vokTest.core !== null);
  return {page, requests, dialogs};
}

function processes() {
  const table = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0').join(' ');
      table.push({pid: Number(entry), ppid, cmdline});
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

// The renderer processes of `browser`: those below its browser process.
function renderers(browser) {
  const table = processes();
  const roots = table.filter((p) => p.cmdline.includes(browser.profile) && !p.cmdline.includes('--type='));
  const below = new Set(roots.map((p) => p.pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const p of table) {
      if (!below.has(p.pid) && below.has(p.ppid)) {
        below.add(p.pid);
        grew = true;
      }
    }
  }
  return table.filter((p) => below.has(p.pid) && p.cmdline.includes('--type=renderer'));
}

function statusField(pid, field) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(status);
  return match ? Number(match[1]) * 1024 : 0;
}

// The largest current and peak resident size among the renderers, in bytes.
export function rendererMemory(browser) {
  let rss = 0;
  let peak = 0;
  for (const p of renderers(browser)) {
    try {
      rss = Math.max(rss, statusField(p.pid, 'VmRSS'));
      peak = Math.max(peak, statusField(p.pid, 'VmHWM'));
    } catch {
      // gone meanwhile
    }
  }
  return {rss, peak};
}

// Resets the renderers' peak resident size to their current one, where the kernel allows.
export function resetPeak(browser) {
  for (const p of renderers(browser)) {
    try {
      fs.writeFileSync(`/proc/${p.pid}/clear_refs`, '5');
    } catch {
      // not allowed: the peak then counts from the renderer's start
    }
  }
}

export const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);
