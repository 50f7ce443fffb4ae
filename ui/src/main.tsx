import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/manrope";
import "./styles.css";
import { AppFrame } from "./frame/AppFrame";
import { StoreProvider } from "./store";

const root = document.getElementById("root");
if (!root) throw new Error("не найден элемент #root — проверьте index.html");

createRoot(root).render(
  <StrictMode>
    <StoreProvider>
      <AppFrame />
    </StoreProvider>
  </StrictMode>,
);
