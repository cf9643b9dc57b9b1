#include "ui/MainWindowComponent.h"

#include "ui/CommandIDs.h"

#include <BinaryData.h>

#include <utility>

namespace
{
    juce::Image loadImage (const void* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    juce::Image crossImage()
    {
        return loadImage (BinaryData::Korvel_Quiln_Xbutton_png, BinaryData::Korvel_Quiln_Xbutton_pngSize);
    }

    // The labels are set in Helvetica. Where the system has no Helvetica, asking for it still
    // draws, but through a substitute face with other metrics and no italic style (the italic
    // progress title would come out plain), so the framework's sans-serif face is used instead.
    juce::Font labelFont (float height, int style)
    {
        static const bool hasHelvetica = juce::Font::findAllTypefaceNames().contains ("Helvetica");

        return { hasHelvetica ? juce::String ("Helvetica") : juce::Font::getDefaultSansSerifFontName(),
                 height, style };
    }

    const auto labelTextColour = juce::Colour::fromRGB (133, 133, 133);
}

MainWindowComponent::MainWindowComponent (DragDropArea* dropAreaToOwn,
                                          juce::ProgressBar* progressBarToOwn,
                                          double& progressValue,
                                          juce::TextEditor* statusEditorToOwn,
                                          ConverterController::Ptr converterController,
                                          juce::ApplicationCommandManager* commands)
    : dropArea (dropAreaToOwn),
      progressBar (progressBarToOwn),
      statusText (statusEditorToOwn),
      progress (progressValue),
      controller (std::move (converterController)),
      commandManager (commands, false)
{
    background = loadImage (BinaryData::Korvel_Quiln_Background_png, BinaryData::Korvel_Quiln_Background_pngSize);

    const auto convertOff   = loadImage (BinaryData::Korvel_Quiln_ConvertButton_Off_png,
                                         BinaryData::Korvel_Quiln_ConvertButton_Off_pngSize);
    const auto convertDown  = loadImage (BinaryData::Korvel_Quiln_ConvertButton_Press_png,
                                         BinaryData::Korvel_Quiln_ConvertButton_Press_pngSize);
    const auto convertOver  = loadImage (BinaryData::Korvel_Quiln_ConvertButton_Hover_png,
                                         BinaryData::Korvel_Quiln_ConvertButton_Hover_pngSize);
    statusFrame = loadImage (BinaryData::Korvel_Quiln_ConvertedFiles_png, BinaryData::Korvel_Quiln_ConvertedFiles_pngSize);

    convertButton.setImages (true, false, true,
                             convertOff, 1.0f, juce::Colours::transparentWhite,
                             convertOver, 1.0f, juce::Colours::transparentWhite,
                             convertDown, 1.0f, juce::Colours::transparentWhite,
                             0.0f);
    convertButton.setSize (convertDown.getWidth(), convertDown.getHeight());
    convertButton.addListener (this);

    addAndMakeVisible (dropArea.get());
    addAndMakeVisible (convertButton);
    addAndMakeVisible (progressBar.get());

    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colours::darkred);
    progressBar->setColour (juce::ProgressBar::backgroundColourId, juce::Colours::lightgrey);

    // The status frame painted behind the box shows through its transparent background.
    statusText->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);
    statusText->setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentWhite);
    statusText->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentWhite);
    statusText->setReadOnly (true);
    statusText->setCaretVisible (false);
    statusText->setMultiLine (true, true);
    addAndMakeVisible (statusText.get());

    statusTitle.setText ("CONVERSION STATUS", juce::dontSendNotification);
    statusTitle.setEditable (false);
    statusTitle.setJustificationType (juce::Justification::centred);
    statusTitle.setFont (labelFont (16.0f, juce::Font::plain));
    statusTitle.setColour (juce::Label::textColourId, labelTextColour);
    addAndMakeVisible (statusTitle);

    progressTitle.setText ("Progress", juce::dontSendNotification);
    progressTitle.setEditable (false);
    progressTitle.setJustificationType (juce::Justification::left);
    progressTitle.setFont (labelFont (11.0f, juce::Font::italic));
    progressTitle.setColour (juce::Label::textColourId, labelTextColour);
    addAndMakeVisible (progressTitle);

    const auto cross = crossImage();
    clearAllButton.setImages (false, false, true,
                              cross, 1.0f, juce::Colour(),
                              cross, 1.0f, juce::Colour(),
                              cross, 1.0f, juce::Colour(),
                              0.0f);
    clearAllButton.setName ("Clear All");
    clearAllButton.addListener (this);

    dropArea->enableDragging (true);

    addAndMakeVisible (clearAllButton);
}

MainWindowComponent::~MainWindowComponent() = default;

void MainWindowComponent::paint (juce::Graphics& g)
{
    // Stretching the background costs many times more than copying it, and each repaint of a
    // child that lets it show through (the status box, the file table) paints it again: the
    // background and the status frame are drawn once per size and scale, and then copied.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (backdrop.getBounds() != (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer())
        backdrop = drawBackdrop (scale);

    g.setColour (juce::Colours::black);
    g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));

    g.drawText ("Clear All", clearAllButton.getRight(), clearAllButton.getY(), getWidth(), clearAllButton.getHeight(),
                juce::Justification::centredLeft, false);
}

juce::Image MainWindowComponent::drawBackdrop (float scale) const
{
    const auto size = (getLocalBounds().toFloat() * scale).getSmallestIntegerContainer();
    juce::Image image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setColour (juce::Colours::black);

    g.drawImage (background, 0, 0, getWidth(), getHeight(),
                 0, 0, background.getWidth(), background.getHeight(), false);

    g.drawImageWithin (statusFrame, 16, 508, statusFrame.getWidth(), statusFrame.getHeight(),
                       juce::RectanglePlacement::centred, false);

    return image;
}

void MainWindowComponent::resized()
{
    dropArea->setBounds (16, 100, dropArea->getWidth(), dropArea->getHeight());
    convertButton.setBounds (290, dropArea->getBottom() + 1, convertButton.getWidth(), convertButton.getHeight());
    progressBar->setBounds (16, 440, dropArea->getWidth(), 25);
    statusText->setBounds (progressBar->getX(), 508, statusFrame.getWidth(), statusFrame.getHeight());
    progressTitle.setBounds (progressBar->getX(), progressBar->getBottom() + 5, progressBar->getWidth(), 15);
    statusTitle.setBounds (16, statusText->getY() - 23, progressBar->getWidth(), progressBar->getHeight());

    const auto cross = crossImage();
    clearAllButton.setBounds (dropArea->getX() + 11, dropArea->getBottom() + 1, cross.getWidth(), cross.getHeight());
}

void MainWindowComponent::buttonClicked (juce::Button* button)
{
    if (button == &convertButton)
        commandManager->invokeDirectly (CommandIDs::convert, true);

    if (button == &clearAllButton)
        controller->ClearQueue();
}

void MainWindowComponent::progressChanged (double overallFraction)
{
    progress = overallFraction;
}

void MainWindowComponent::errorOccured (juce::String message)
{
    addToLog (message);
}

void MainWindowComponent::FileConverted (juce::String outputFileName)
{
    addToLog (outputFileName + " Successfuly converted");
}

void MainWindowComponent::addToLog (const juce::String& entry)
{
    statusLog.add (entry);
    entriesToShow.add (entry);

    // The editor lays its whole text out again for every insertion, so one insertion per file
    // would cost more the longer a run's log grows. After a quiet spell an entry shows at once;
    // while entries come thick and fast, those of each few milliseconds go in together.
    logUpdate.request();
}

void MainWindowComponent::showNewEntries()
{
    if (entriesToShow.isEmpty())
        return;

    const auto entries = entriesToShow.joinIntoString ("\n");
    entriesToShow.clear();

    // Only the new entries go into the editor, before the final line break and behind a line
    // break of their own, which leaves the caret before the final line break again and the last
    // line in view. Placing the caret first drops a selection that the user may have made, which
    // the insertion would replace.
    if (statusText->isEmpty())
    {
        statusText->insertTextAtCaret (entries + "\n");
    }
    else
    {
        statusText->setCaretPosition (statusText->getTotalNumChars() - 1);
        statusText->insertTextAtCaret ("\n" + entries);
    }

    statusText->setCaretPosition (statusText->getTotalNumChars() - 1);
}

void MainWindowComponent::progressStatusUpdate (ConverterController::StatusUpdate status)
{
    if (status == ConverterController::conversionStarted)
    {
        // The run's first entry shows at once.
        statusLog.clear();
        entriesToShow.clear();
        logUpdate.reset();
        statusText->setText ({}, true);

        // JUCE 7.0.5's TextEditor::setText stores the text in the editor's Value as well, which
        // tells the editor of it later, from the message loop; the editor then sets that text
        // once more (textWasChangedByValue), over the entries added in between. It is told now,
        // while the text still matches. After a framework upgrade this line can go once the
        // editor leaves alone a Value that only it holds; EntriesAddedRightAfterTheStartStay
        // tells.
        statusText->getTextValue().getValueSource().sendChangeMessage (true);

        convertButton.setEnabled (false);
        dropArea->enableDragging (false);
        clearAllButton.setEnabled (false);
    }
    else if (status == ConverterController::conversionFinished)
    {
        logUpdate.callNow();
        convertButton.setEnabled (true);
        clearAllButton.setEnabled (true);
        dropArea->enableDragging (true);
    }
}

void MainWindowComponent::fileExistsError (juce::String)
{
    // The application asks the question.
}
