import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
// Manrope's static weights rather than its variable font: the web engine gives every size and weight drawn from a
// variable font a face of its own (36 on the Overview alone, about 2 MB of the renderer's heap), and one
// face per weight file from static ones. These are the weights the style sheet uses.
import "@fontsource/manrope/400.css";
import "@fontsource/manrope/500.css";
import "@fontsource/manrope/600.css";
import "@fontsource/manrope/700.css";
import "@fontsource/manrope/800.css";
import "./styles.css";
import { AppFrame } from "./frame/AppFrame";
import { pageBridge } from "./bridge";
import { createPageStore, StoreProvider } from "./store";

const root = document.getElementById("root");
if (!root) throw new Error("не найден элемент #root — проверьте index.html");

// The first load's commands leave before React draws anything, so that their answers are on the way while the
// loading screen is drawn instead of after it.
const store = createPageStore(pageBridge);
store.start();

// Drawn at once, with its effects: a frame drawn in the scheduler's own time ran its effects, and with them the
// store's subscription, only after the first paint, so that answers that came sooner waited for it.
const reactRoot = createRoot(root);
flushSync(() =>
  reactRoot.render(
    <StrictMode>
      <StoreProvider store={store}>
        <AppFrame />
      </StoreProvider>
    </StrictMode>,
  ),
);
