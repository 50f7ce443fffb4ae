/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page runs in the shell's web view, QtWebEngine 6.4, which is Chromium 102. Every asset is a file of its own
// (no data: URIs): the content security policy allows only the page's own origin.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    target: "chrome102",
    cssTarget: "chrome102",
    assetsInlineLimit: 0,
    modulePreload: false,
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // The suite shares the machine with builds; a whole-frame test may wait long for its first render.
    testTimeout: 20000,
    // Half the CPUs at most: on a busy machine more workers only starve each other, and a worker that cannot
    // start within Vitest's own limit fails the run.
    maxWorkers: "50%",
  },
});
